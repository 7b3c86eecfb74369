// Alpha in dibtool: the alpha a 16- or 32-bit DIB carries in its bits, the V5 BMP that keeps it,
// and what becomes of it when the output cannot hold it (dropped, or composited over a colour).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bmp_layout.h"
#include "handles.h"
#include "memory_reservation.h"

namespace dibtool {

// One alpha byte a pixel, top row first; `values` is empty when every pixel is opaque. Its bytes
// count against the ceiling on global memory while the plane holds them.
struct AlphaPlane {
    int width = 0;
    int height = 0;
    std::shared_ptr<const MemoryReservation> reservation;  // before `values`: given back after them
    std::vector<std::uint8_t> values;

    bool Opaque() const { return values.empty(); }
    const std::uint8_t* Row(int y) const {
        return values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
};

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
// #rrggbb, rrggbb, #rgb or one of a few colour names; nothing for anything else.
std::optional<Rgb> ParseColour(const std::string& text);
// The usage error's text for a --background value that is no colour.
std::string BackgroundRefusal(const std::string& command, const std::string& value);

// The header of a 32-bit BI_BITFIELDS DIB with a 124-byte (V5) header and the alpha mask, as
// current writers make it: blue, green, red, alpha bytes, sRGB, bottom row first.
void FillV5Header(BYTE* header, LONG width, LONG height, LONG xPelsPerMeter, LONG yPelsPerMeter);
// The header and colour table of a DIB made from another format's picture, into a zeroed block:
// at 32 bits the V5 alpha header above, else a 40-byte BI_RGB header followed by `table`.
void FillPictureHeader(BYTE* block, LONG width, LONG height, WORD bits, const std::vector<RGBQUAD>& table,
                       LONG xPelsPerMeter, LONG yPelsPerMeter);

// Whether the DIB's header gives its pixels an alpha channel: a 16- or 32-bit bit-field DIB with
// an alpha mask (in a V4 or V5 header, or behind a shorter one with BI_ALPHABITFIELDS), or a
// 32-bit BI_RGB DIB with a V5 header (alpha in the high byte). Whether the alpha is all 0 is not
// looked at here.
bool CarriesAlpha(PackedDib dib);

// A DIB that carries alpha, taken apart: its colours as a 24-bit BI_RGB DIB (resolution kept)
// and its alpha. Alpha bytes that are all 0, as many BMP writers leave them, count as opaque
// when `zeroIsOpaque` (a BMP's; not a PNG's, whose alpha is always meant).
struct SplitPicture {
    OwnedDib colours;
    AlphaPlane alpha;
};
// Throws InputError naming `name` when memory runs out or the masks cannot be read.
SplitPicture SplitAlpha(PackedDib dib, const std::string& name, bool zeroIsOpaque);

// Composites the 24-bit DIB's pixels over `background` by the alpha, in place.
void CompositeOver(PackedDib colours, const AlphaPlane& alpha, Rgb background);

// A 32-bit V5 DIB with alpha from a bitmap's pixels and `alpha` (opaque when empty); throws
// InputError naming `name` when it cannot be made.
OwnedDib AlphaDibFrom(HBITMAP bitmap, const AlphaPlane& alpha, LONG xPelsPerMeter, LONG yPelsPerMeter,
                      const std::string& name);

}  // namespace dibtool
