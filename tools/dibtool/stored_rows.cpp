// The rows of an uncompressed 24-bit or 8-bit BMP file read straight from the file a band at a time.
#include "stored_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dibtool {
namespace {

// A band this large stays in the cache between its read and its use.
constexpr std::size_t kBandBytes = std::size_t{256} << 10;
// Rows copied to a file unchanged go in bands of this size: fewer calls, and one buffer whose
// pages are faulted in once.
constexpr std::size_t kCopyBandBytes = std::size_t{1} << 20;

}  // namespace

std::optional<StoredRows> StoredRows::Of(Input& input, PackedDib header) {
    if (input.IsStream()) return std::nullopt;
    const BITMAPINFOHEADER stored = HeaderOf(header);
    const bool depth = stored.biBitCount == 24 || stored.biBitCount == 8;
    if (!depth || stored.biCompression != BI_RGB || stored.biWidth <= 0 || stored.biHeight <= 0) return std::nullopt;
    // A kind the tool converts on reading (an OS/2 2.x header, an embedded JPEG, ...) comes as a
    // complete block: its bits are not where the file has them.
    if (GlobalSize(header) > stored.biSize + sizeof(RGBQUAD) * LOWORD(stored.biClrUsed)) return std::nullopt;
    const std::size_t stride = RowLength(stored.biWidth, stored.biBitCount);
    const std::size_t height = static_cast<std::size_t>(stored.biHeight);
    // A header that declares fewer bits than its rows take is left to the platform's decoding.
    if (stored.biSizeImage < stride * height) return std::nullopt;
    StoredRows rows(input, stored, DibBitsOffset, stride);
    if (stored.biBitCount == 8 && !rows.TakeColourTable(header)) return std::nullopt;
    return rows;
}

bool StoredRows::TakeColourTable(PackedDib header) {
    // The block holds the header and biClrUsed table entries; the platform decodes with the
    // first 256 of them.
    const std::size_t entries = std::min<std::size_t>(header_.biClrUsed, 256);
    const BlockLock lock(header);
    const auto* block = static_cast<const std::uint8_t*>(lock.Address());
    if (block == nullptr || GlobalSize(header) < header_.biSize + 4 * entries) return false;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* quad = block + header_.biSize + 4 * i;  // blue, green, red, reserved
        table_[i] = std::uint32_t{quad[0]} | (std::uint32_t{quad[1]} << 8) | (std::uint32_t{quad[2]} << 16);
    }
    // One byte more than the row: each pixel is stored as four bytes, the next one's first
    // overwriting the fourth.
    expanded_.resize(static_cast<std::size_t>(size_.width) * 3 + 1);
    return true;
}

const std::uint8_t* StoredRows::Colours(const std::uint8_t* stored) {
    if (header_.biBitCount == 24) return stored;
    std::uint8_t* out = expanded_.data();
    const auto width = static_cast<std::size_t>(size_.width);
    for (std::size_t x = 0; x < width; ++x) {
        // Little-endian: blue, green, red, then a byte the next pixel overwrites.
        const std::uint32_t colour = table_[stored[x]];
        std::memcpy(out + 3 * x, &colour, sizeof colour);
    }
    return out;
}

void StoredRows::ReadBand(std::size_t first, std::size_t lines, std::uint8_t* band) {
    const std::size_t bytes = lines * stride_;
    const std::size_t got = input_->ReadAt(offset_ + first * stride_, bytes, band);
    // Only a file accepted as cut short (lenient) ends before its bits do.
    std::memset(band + got, 0, bytes - got);
}

bool StoredRows::ReadTopDown(const std::function<bool(const std::uint8_t*)>& row) { return ReadRowsTopDown(true, row); }

bool StoredRows::ReadStoredTopDown(const std::function<bool(const std::uint8_t*)>& row) {
    return ReadRowsTopDown(false, row);
}

bool StoredRows::ReadRowsTopDown(bool colours, const std::function<bool(const std::uint8_t*)>& row) {
    const auto height = static_cast<std::size_t>(size_.height);
    const std::size_t bandRows = std::clamp<std::size_t>(kBandBytes / stride_, 1, height);
    std::vector<std::uint8_t> band(bandRows * stride_);
    // The top row is stored last: bands are read from the end of the bits towards their start,
    // and each band's rows handed on from its last.
    for (std::size_t done = 0; done < height; done += bandRows) {
        const std::size_t lines = std::min(bandRows, height - done);
        const std::size_t first = height - done - lines;  // counted from the bottom, as stored
        ReadBand(first, lines, band.data());
        for (std::size_t i = 0; i < lines; ++i) {
            const std::uint8_t* stored = band.data() + (lines - 1 - i) * stride_;
            if (!row(colours ? Colours(stored) : stored)) return false;
        }
    }
    return true;
}

void StoredRows::ReadStoredBands(const std::function<void(const std::uint8_t*, std::size_t)>& band) {
    const auto height = static_cast<std::size_t>(size_.height);
    const std::size_t bandRows = std::clamp<std::size_t>(kCopyBandBytes / stride_, 1, height);
    const std::size_t pixelBytes = static_cast<std::size_t>(size_.width) * (header_.biBitCount / 8);
    std::vector<std::uint8_t> rows(bandRows * stride_);
    for (std::size_t first = 0; first < height; first += bandRows) {
        const std::size_t lines = std::min(bandRows, height - first);
        ReadBand(first, lines, rows.data());
        if (pixelBytes != stride_) {
            for (std::size_t i = 0; i < lines; ++i)
                std::memset(rows.data() + i * stride_ + pixelBytes, 0, stride_ - pixelBytes);
        }
        band(rows.data(), lines * stride_);
    }
}

}  // namespace dibtool
