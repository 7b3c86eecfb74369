// The palette a capture below 24 bits maps through: the input's own colours when they fit, else a
// palette chosen for the image and the pixels' indices into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handles.h"
#include "quantize.h"

namespace dibtool {

struct CaptureColours {
    HPALETTE palette = 0;  // what BitmapToDib maps through: the input's palette, or 0 at 24 bits
    // When the input's colours do not fit: the palette chosen for the image and each pixel's
    // index into it, top row first, for the new DIB to hold as they are (no palette is empty
    // then but an image's without pixels).
    std::vector<quantize::Colour> chosen;
    std::vector<std::uint8_t> indices;
};

// The colours for capturing `decoded` at `bits` (1, 4, 8 or 24). A palette that holds every
// colour of the pixels in its first entries is kept, in its order, and the pixels left as they
// are: `inputPalette` (0 when the input has none) when it has no more entries than the depth
// holds, or its first entries when the pixels use no others. Otherwise the palette is chosen
// for the image and each pixel given the index of its nearest colour or, with `dither`,
// Floyd-Steinberg dithered. Throws InputError naming `file` when the pixels cannot be read.
CaptureColours ColoursForCapture(HBITMAP decoded, HPALETTE inputPalette, unsigned bits, bool dither,
                                 const std::string& file);

}  // namespace dibtool
