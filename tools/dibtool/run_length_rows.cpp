// The rows of a run-length DIB decoded straight from its block.
#include "run_length_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/colour_table.h"
#include "platform/run_length.h"
#include "tool_error.h"

namespace dibtool {

std::optional<RunLengthRows> RunLengthRows::Of(PackedDib dib, const std::string& file) {
    const BITMAPINFOHEADER header = HeaderOf(dib);
    const bool rle8 = header.biCompression == BI_RLE8 && header.biBitCount == 8;
    const bool rle4 = header.biCompression == BI_RLE4 && header.biBitCount == 4;
    if (!(rle8 || rle4) || header.biWidth <= 0 || header.biHeight <= 0 || header.biSizeImage == 0) {
        return std::nullopt;
    }
    // Every block the DIB module reads has biClrUsed entries in its table, the bits behind them.
    const std::size_t stored = LOWORD(header.biClrUsed);
    const std::size_t offset = header.biSize + sizeof(RGBQUAD) * stored;
    if (GlobalSize(dib) < offset + header.biSizeImage) return std::nullopt;
    const auto width = static_cast<std::size_t>(header.biWidth);
    const auto height = static_cast<std::size_t>(header.biHeight);
    RunLengthRows rows(PixelSize{static_cast<int>(header.biWidth), static_cast<int>(header.biHeight)});
    rows.reservation_ = std::make_unique<MemoryReservation>(width * height, file, "for its pixels");
    rows.values_.reset(new (std::nothrow) std::uint8_t[width * height]);
    if (!rows.values_) throw InputError(file, "not enough memory for its pixels");
    const BlockLock lock(dib);
    const auto* block = static_cast<const std::uint8_t*>(lock.Address());
    if (block == nullptr) return std::nullopt;
    // Values name the entries a pixel can name, as the platform's decoding takes them.
    const std::size_t entries = DibPixelColourCount(header.biBitCount, header.biClrUsed);
    for (std::size_t i = 0; i < std::min(entries, stored); ++i) {
        const std::uint8_t* quad = block + header.biSize + sizeof(RGBQUAD) * i;  // blue, green, red, reserved
        rows.table_[i] = std::uint32_t{quad[0]} | (std::uint32_t{quad[1]} << 8) | (std::uint32_t{quad[2]} << 16);
    }
    if (!DecodeRleValues(header.biCompression, block + offset, header.biSizeImage, static_cast<int>(width),
                         static_cast<int>(height), rows.values_.get(), static_cast<DWORD>(width))) {
        return std::nullopt;
    }
    // One byte more than the row: each pixel is stored as four bytes, the next one's first
    // overwriting the fourth.
    rows.expanded_.resize(3 * width + 1);
    return rows;
}

bool RunLengthRows::ReadTopDown(const std::function<bool(const std::uint8_t*)>& row) {
    const auto width = static_cast<std::size_t>(size_.width);
    std::uint8_t* out = expanded_.data();
    for (std::size_t y = 0; y < static_cast<std::size_t>(size_.height); ++y) {
        const std::uint8_t* values = values_.get() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            // Little-endian: blue, green, red, then a byte the next pixel overwrites.
            const std::uint32_t colour = table_[values[x]];
            std::memcpy(out + 3 * x, &colour, sizeof colour);
        }
        if (!row(out)) return false;
    }
    return true;
}

}  // namespace dibtool
