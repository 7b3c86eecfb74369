// Writers of decoded pixels as binary PPM (P6) and PAM (P7) files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "alpha.h"
#include "dib_io.h"
#include "output_file.h"
#include "png_files.h"

namespace dibtool {

// The pixels' first and third bytes swapped: blue, green, red to red, green, blue, or back.
void SwapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

// Both throw InputError naming the output when it cannot be written whole.
// The bitmap's pixels, read back at 24 bits; `source` names the input in messages.
void WritePpm(OutputFile& output, HBITMAP bitmap, const std::string& source);
// As WritePpm, with `alpha` (the bitmap's size): a PAM of the tuple type RGB_ALPHA, or RGB when
// the alpha is opaque.
void WritePam(OutputFile& output, HBITMAP bitmap, const AlphaPlane& alpha, const std::string& source);

// As above, the pixels `rows` reads, `size` of them; the PAM is RGB.
void WritePpm(OutputFile& output, PixelSize size, const RowReader& rows);
void WritePam(OutputFile& output, PixelSize size, const RowReader& rows);
// As above, the pixels of indexed rows, each row's colours looked up straight into the bytes that
// go out; the PAM is RGB.
void WritePpm(OutputFile& output, const IndexedRows& picture);
void WritePam(OutputFile& output, const IndexedRows& picture);

}  // namespace dibtool
