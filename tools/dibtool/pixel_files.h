// Writers of decoded pixels as binary PPM (P6) and PAM (P7) files.
#pragma once

#include <string>

#include "dib_io.h"
#include "output_file.h"

namespace dibtool {

// Both throw InputError naming the output when it cannot be written whole.
// The bitmap's pixels, read back at 24 bits; `source` names the input in messages.
void WritePpm(OutputFile& output, HBITMAP bitmap, const std::string& source);
void WritePam(OutputFile& output, HBITMAP bitmap, const std::string& source);

}  // namespace dibtool
