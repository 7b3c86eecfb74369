// The palette a capture below 24 bits maps through, and the pixels it captures: the input's own
// colours when they fit, else a palette chosen for the image with the pixels redrawn in it.
#pragma once

#include <string>

#include "handles.h"

namespace dibtool {

struct CaptureColours {
    HPALETTE palette = 0;  // what BitmapToDib maps through: the input's palette, `made`, or 0 at 24 bits
    OwnedPalette made;     // a palette made for this capture
    OwnedBitmap redrawn;   // the pixels at exactly the palette's colours, when they had to change

    // The bitmap to capture: the redrawn one, or the decoded input as it is.
    HBITMAP Source(HBITMAP decoded) const { return redrawn ? redrawn.Handle() : decoded; }
};

// The colours for capturing `decoded` at `bits` (1, 4, 8 or 24). A palette that holds every
// colour of the pixels in its first entries is kept, in its order, and the pixels left as they
// are: `inputPalette` (0 when the input has none) when it has no more entries than the depth
// holds, or its first entries when the pixels use no others. Otherwise the palette is chosen
// for the image, each pixel redrawn at its nearest colour or, with `dither`, Floyd-Steinberg
// dithered. Throws InputError naming `file` when the pixels cannot be read or redrawn.
CaptureColours ColoursForCapture(HBITMAP decoded, HPALETTE inputPalette, unsigned bits, bool dither,
                                 const std::string& file);

}  // namespace dibtool
