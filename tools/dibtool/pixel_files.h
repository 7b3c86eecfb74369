// Writers of decoded pixels as binary PPM (P6) and PAM (P7) files.
#pragma once

#include <array>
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

// A picture of 8-bit indices that comes a band of rows at a time, the bottom band first, and each
// index's colour (blue | green << 8 | red << 16).
struct IndexedBands {
    PixelSize size;
    std::array<std::uint32_t, 256> colours{};
    // Puts the `rows` rows above those put so far (at most the rows left), top row first,
    // `size.width` bytes each, at its second argument.
    std::function<void(int rows, std::uint8_t* values)> next;
};
// As above, for a file that the bytes can go to out of order (not standard output): each band is
// written at its place as it comes, so the picture's rows need not all be held at once.
void WritePpm(OutputFile& output, const IndexedBands& picture);
void WritePam(OutputFile& output, const IndexedBands& picture);

}  // namespace dibtool
