// The palette a capture below 24 bits maps through, or the palette chosen for the image and its indices.
#include "reduce_colours.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dib_io.h"
#include "memory_reservation.h"
#include "quantize.h"
#include "tool_error.h"

namespace dibtool {
namespace {

using quantize::Colour;
using quantize::Pixels;

// Decides which palette a capture of 1, 4 or 8 bits maps through, and redraws the pixels only when
// the input's own palette will not serve. The cheapest test comes first: a palette that fits the
// depth is kept without reading a pixel. Failing that, the pixels are copied out once, and that
// one copy serves the test of the first palette entries, the choice of a new palette and the
// mapping onto it. The new colours then go two ways, into a bitmap drawn from the indices and into
// a palette object, both built from the same list so that they agree.
Pixels ReadPixels(HBITMAP bitmap, const std::string& file) {
    const PixelSize size = SizeOf(bitmap, file);
    Pixels pixels{size.width, size.height, {}};
    const std::size_t row = 3 * static_cast<std::size_t>(size.width);
    pixels.bgr.reserve(row * static_cast<std::size_t>(size.height));
    ReadRowsTopDown(bitmap, file, [&pixels, row](const std::uint8_t* bgr) {
        pixels.bgr.insert(pixels.bgr.end(), bgr, bgr + row);
        return true;
    });
    return pixels;
}

// Packs a colour into one number that can be sorted and searched: red 255, green 128, blue 0 gives
// 0xFF8000. The top byte stays zero.
std::uint32_t KeyOf(const Colour& colour) {
    return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
}

// Whether the palette's first `count` entries hold the colour of every pixel.
bool FirstEntriesHoldEveryColour(HPALETTE palette, UINT count, const Pixels& pixels) {
    std::vector<PALETTEENTRY> entries(count, PALETTEENTRY{0, 0, 0, 0});
    const UINT read = GetPaletteEntries(palette, 0, count, entries.data());
    std::vector<std::uint32_t> keys;
    // Only entries actually read become keys; the rest of the vector is still black and would pass
    // for a palette colour.
    for (UINT i = 0; i < std::min(read, count); ++i) {
        keys.push_back(KeyOf(Colour{entries[i].peRed, entries[i].peGreen, entries[i].peBlue}));
    }
    std::sort(keys.begin(), keys.end());
    std::uint32_t last = 0xFFFFFFFF;  // no key has bits above the colour
    // An image without pixels never enters the loop, so the answer for it is true.
    for (std::size_t i = 0; i + 2 < pixels.bgr.size(); i += 3) {
        const std::uint32_t key = KeyOf(Colour{pixels.bgr[i + 2], pixels.bgr[i + 1], pixels.bgr[i]});
        // Neighbouring pixels often share a colour, so a run of one colour costs a single search.
        if (key == last) continue;
        if (!std::binary_search(keys.begin(), keys.end(), key)) return false;
        last = key;
    }
    return true;
}

}  // namespace

CaptureColours ColoursForCapture(HBITMAP decoded, HPALETTE inputPalette, unsigned bits, bool dither,
                                 const std::string& file) {
    CaptureColours colours;
    if (bits > 8) return colours;
    const auto room = static_cast<UINT>(1u << bits);
    const UINT entries = inputPalette == 0 ? 0 : GetPaletteEntries(inputPalette, 0, 0, nullptr);
    if (entries != 0 && entries <= room) {
        colours.palette = inputPalette;
        return colours;
    }
    // The pixels at 24 bits and an index for each: the reduction's largest buffers.
    const PixelSize size = SizeOf(decoded, file);
    const MemoryReservation reservation(
        4 * static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height), file,
        "to reduce its colours");
    const Pixels pixels = ReadPixels(decoded, file);
    // The capture takes its colours from the palette's first entries, and so keeps their order.
    if (entries != 0 && FirstEntriesHoldEveryColour(inputPalette, room, pixels)) {
        colours.palette = inputPalette;
        return colours;
    }
    const std::vector<Colour> palette = quantize::ChoosePalette(pixels, room);
    if (palette.empty()) return colours;  // no pixels: nothing to map
    colours.indices = dither ? quantize::DitherToPalette(pixels, palette) : quantize::MapToPalette(pixels, palette);
    colours.chosen = palette;
    return colours;
}

}  // namespace dibtool
