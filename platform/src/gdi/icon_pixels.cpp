// Icon images (a BITMAPINFOHEADER DIB: colour rows, then the 1-bit AND mask, both bottom-up)
// decoded into ARGB pixels for the host's window icons. Bounded by the resource's bytes.
#include "gdi/icon_pixels.h"

#include <vector>

#include "core/byte_reader.h"

namespace platform::gdi {
namespace {

// Turns an icon's bytes into top-down ARGB pixels, taking colour from the DIB rows and opacity
// from the mask. One ByteReader is consumed in stored order (header, colour table, colour rows,
// mask rows), so the reads cannot be rearranged. A failed read or a refused header ends in null.
// Once both spans have been taken at their full size, the pixel loop can index them without
// further checks.
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::int32_t kLargestIcon = 256;

struct IconHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;  // of the image alone: the DIB's height covers the mask too
    std::uint16_t bits = 0;
    std::uint32_t colours = 0;  // entries of the colour table
};

bool ReadHeader(core::ByteReader& reader, IconHeader& header) {
    std::uint32_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t planes = 0;
    std::uint32_t compression = 0;
    std::uint32_t used = 0;
    // The fields up to the colour count take 36 bytes, so skipping size - 36 lands on the colour
    // table. The size test comes first because the subtraction would wrap for a smaller size.
    if (!reader.u32le(size) || size < kInfoHeaderBytes || !reader.u32le(width) || !reader.u32le(height) ||
        !reader.u16le(planes) || !reader.u16le(header.bits) || !reader.u32le(compression) || !reader.skip(12) ||
        !reader.u32le(used) || !reader.skip(size - 36)) {
        return false;
    }
    header.width = static_cast<std::int32_t>(width);
    // A stored height of 64 is an icon of 32 rows. Negative heights, meaning top-down rows, fail
    // the range test below.
    header.height = static_cast<std::int32_t>(height) / 2;
    const bool indexed = header.bits == 1 || header.bits == 4 || header.bits == 8;
    if (compression != 0 || planes != 1 || (!indexed && header.bits != 24 && header.bits != 32)) return false;
    if (header.width <= 0 || header.width > kLargestIcon || header.height <= 0 || header.height > kLargestIcon) {
        return false;
    }
    // At 8 bits a count of 16 is kept, while 0 and 300 both become 256. The shift relies on the
    // bit count having been checked above.
    header.colours = indexed ? (used != 0 && used < (1u << header.bits) ? used : 1u << header.bits) : 0;
    return true;
}

// Rows are padded to 4 bytes, mask rows included: 48 pixels of 1 bit need 6 bytes and take 8.
std::size_t RowBytes(std::int32_t width, std::uint16_t bits) {
    return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
}

// The colour of pixel x of a row, as 0x00RRGGBB; black for an index past the table.
std::uint32_t PixelOf(std::span<const std::uint8_t> row, std::int32_t x, const IconHeader& header,
                      const std::vector<std::uint32_t>& table) {
    const auto at = static_cast<std::size_t>(x);
    if (header.bits >= 24) {
        // The step is 3 or 4 bytes; the fourth byte of a 32-bit pixel is passed over, as opacity
        // comes from the mask.
        const std::size_t step = header.bits / 8u;
        return std::uint32_t{row[at * step + 2]} << 16 | std::uint32_t{row[at * step + 1]} << 8 | row[at * step];
    }
    const std::size_t bit = at * header.bits;
    // Pixels fill a byte from its high bits down: at 4 bits, pixel 3 starts at bit 12, which is
    // byte 1 with a shift of 0, the low nibble.
    const unsigned shift = 8u - header.bits - static_cast<unsigned>(bit % 8);
    const std::size_t index = (unsigned{row[bit / 8]} >> shift) & ((1u << header.bits) - 1u);
    return index < table.size() ? table[index] : 0;
}

}  // namespace

std::shared_ptr<const backend::IconPixels> DecodeIcon(std::span<const std::uint8_t> image) {
    core::ByteReader reader(image);
    IconHeader header;
    if (image.empty() || !ReadHeader(reader, header)) return nullptr;
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < header.colours; ++i) {
        std::uint32_t bgrx = 0;
        if (!reader.u32le(bgrx)) return nullptr;
        // The table's fourth byte is dropped so that it cannot mix with the alpha added later.
        table.push_back(bgrx & 0x00FFFFFFu);
    }
    const std::size_t colourRow = RowBytes(header.width, header.bits);
    const std::size_t maskRow = RowBytes(header.width, 1);
    const auto rows = static_cast<std::size_t>(header.height);
    std::span<const std::uint8_t> colours;
    std::span<const std::uint8_t> mask;
    if (!reader.span(colourRow * rows, colours) || !reader.span(maskRow * rows, mask)) return nullptr;

    auto icon = std::make_shared<backend::IconPixels>();
    icon->width = header.width;
    icon->height = header.height;
    icon->argb.resize(static_cast<std::size_t>(header.width) * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        // Colour and mask rows are flipped by the same index, which keeps them matched: with 32
        // rows, output row 0 reads stored row 31 of both.
        const std::size_t source = rows - 1 - y;  // bottom-up
        const auto row = colours.subspan(source * colourRow, colourRow);
        const auto transparent = mask.subspan(source * maskRow, maskRow);
        std::uint32_t* out = icon->argb.data() + y * static_cast<std::size_t>(header.width);
        for (std::int32_t x = 0; x < header.width; ++x) {
            const auto at = static_cast<std::size_t>(x);
            const bool clear = ((unsigned{transparent[at / 8]} >> (7 - at % 8)) & 1u) != 0;
            // A set mask bit gives a fully zero pixel whatever its colour; the others become fully
            // opaque.
            out[x] = clear ? 0u : 0xFF000000u | PixelOf(row, x, header, table);
        }
    }
    return icon;
}

}  // namespace platform::gdi
