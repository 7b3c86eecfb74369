// What a capture through a DIB's own palette gives, made from the DIB's pixel values without a
// bitmap between.
#pragma once

#include <optional>
#include <string>

#include "handles.h"

namespace dibtool {

// What capturing the decoded pixels of a DIB of up to 8 bits at `bits` through the input's own
// palette gives, made from the DIB's values without a bitmap between: each value takes the
// capture's value of its colour, worked out once for each of the 256. Nothing for a palette
// with more entries than `bits` hold, or a DIB whose values DibValues does not read.
std::optional<OwnedDib> CapturedValues(PackedDib dib, HPALETTE palette, unsigned bits, DWORD compression,
                                       const std::string& outputFile);

}  // namespace dibtool
