// The pixel values of a DIB of up to 8 bits, read from its block.
#include "dib_values.h"

#include <algorithm>

#include "dib_io.h"
#include "platform/colour_table.h"
#include "platform/run_length.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Run-length kinds need a positive height, which means bottom-up rows, and a biSizeImage, the one
// measure of how long their stream is. BI_RGB needs neither, as its size follows from the stride
// and height.
bool IsValueKind(const BITMAPINFOHEADER& header) {
    switch (header.biCompression) {
        case BI_RGB: return header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8;
        case BI_RLE8: return header.biBitCount == 8 && header.biHeight > 0 && header.biSizeImage != 0;
        case BI_RLE4: return header.biBitCount == 4 && header.biHeight > 0 && header.biSizeImage != 0;
        default: return false;
    }
}

// The 1- or 4-bit values of a stored row, high bits first.
void UnpackRow(const std::uint8_t* stored, std::size_t width, unsigned bits, std::uint8_t* out) {
    // At 4 bits a byte holds two values and the mask is 15: 0xA3 gives 10 at x = 0 (shift 4) and 3
    // at x = 1 (shift 0). At 1 bit the shifts run from 7 down to 0.
    const unsigned perByte = 8u / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned shift = (perByte - 1 - static_cast<unsigned>(x % perByte)) * bits;
        out[x] = static_cast<std::uint8_t>((static_cast<unsigned>(stored[x / perByte]) >> shift) & mask);
    }
}

// Where a block of values holds its table and bits. Every block the DIB module reads has biClrUsed
// entries in its table, the bits behind them.
struct ValueBlock {
    BITMAPINFOHEADER header;
    std::size_t height;
    std::size_t stride;  // of an uncompressed row
    bool run_length;
    std::size_t stored;  // table entries
    std::size_t offset;  // of the bits

    // Nothing for a block that is not of a kind DibValues reads, or too short for its table and bits.
    static std::optional<ValueBlock> Of(PackedDib dib) {
        const BITMAPINFOHEADER header = HeaderOf(dib);
        if (!IsValueKind(header) || header.biWidth <= 0 || header.biHeight == 0) return std::nullopt;
        const bool topDown = header.biHeight < 0;
        // The height is widened to 64 bits before it is negated, as the lowest 32-bit value has no
        // positive counterpart. The offset starts at 0 and is set below, once the table's length
        // is known.
        ValueBlock block{header,
                         static_cast<std::size_t>(topDown ? -std::int64_t{header.biHeight} : header.biHeight),
                         RowLength(header.biWidth, header.biBitCount),
                         header.biCompression != BI_RGB,
                         LOWORD(header.biClrUsed),
                         0};
        block.offset = header.biSize + sizeof(RGBQUAD) * block.stored;
        const std::size_t bits = block.run_length ? header.biSizeImage : block.stride * block.height;
        // A 4-bit picture of 10 x 3 pixels has rows of 5 bytes padded to 8, so 24 bytes of bits;
        // behind a 40-byte header and 16 table entries they start at 104, and the block must hold
        // 128. Later code follows pointers into the table and bits without comparing them with the
        // block's size again, so it depends on this test.
        if (GlobalSize(dib) < block.offset + bits) return std::nullopt;
        return block;
    }

    // Each value's colour as 0xRRGGBB, from the locked block's table.
    std::array<std::uint32_t, 256> Colours(const std::uint8_t* block) const {
        std::array<std::uint32_t, 256> colours{};
        // Bounded by the entries the block really stores, so the loop stays inside the table;
        // values past it keep the 0 of the initialiser, which is black.
        const std::size_t entries =
            std::min<std::size_t>(DibPixelColourCount(header.biBitCount, header.biClrUsed), stored);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* quad = block + header.biSize + sizeof(RGBQUAD) * i;  // blue, green, red, reserved
            // The bytes 10 20 30 00 (hex) become 0x302010.
            colours[i] = std::uint32_t{quad[2]} << 16 | std::uint32_t{quad[1]} << 8 | quad[0];
        }
        return colours;
    }
};

// The run-length decoder's bound on a picture's extents.
constexpr LONG kLargestRunLengthExtent = 32767;

}  // namespace

std::optional<DibValues> DibValues::Of(PackedDib dib, const std::string& file) {
    const std::optional<ValueBlock> layout = ValueBlock::Of(dib);
    if (!layout) return std::nullopt;
    const BITMAPINFOHEADER& header = layout->header;
    const bool topDown = header.biHeight < 0;
    const auto width = static_cast<std::size_t>(header.biWidth);
    const std::size_t height = layout->height;
    const std::size_t stride = layout->stride;
    const bool runLength = layout->run_length;

    DibValues values;
    // The lock belongs to the result rather than to this function, because the rows of an 8-bit
    // DIB point straight into the block.
    values.lock_ = std::make_unique<BlockLock>(dib);
    const auto* block = static_cast<const std::uint8_t*>(values.lock_->Address());
    if (block == nullptr) return std::nullopt;
    values.colours_ = layout->Colours(block);
    // The top and step are placeholders: the 8-bit branch sets them below, and OwnRows does for
    // the other kinds.
    values.rows_ = ValueRows{nullptr, 0, header.biWidth, static_cast<int>(height)};
    const std::uint8_t* first = block + layout->offset;
    if (header.biBitCount == 8 && !runLength) {
        // The top row is stored last, unless the rows are top-down.
        values.rows_.top = topDown ? first : first + (height - 1) * stride;
        // Bottom-up rows are walked backwards: with 3 rows of stride 8, the top is first + 16 and
        // a step of -8 leads to first + 8, then first.
        values.rows_.step = topDown ? static_cast<std::ptrdiff_t>(stride) : -static_cast<std::ptrdiff_t>(stride);
        return values;
    }
    std::uint8_t* own = values.OwnRows(file);
    if (runLength) {
        // The last argument is the distance between output rows: the width alone, without padding,
        // to match the step OwnRows sets. A stream the decoder refuses yields nothing instead of
        // an exception.
        if (!DecodeRleValues(header.biCompression, first, header.biSizeImage, header.biWidth, static_cast<int>(height),
                             own, static_cast<DWORD>(width))) {
            return std::nullopt;
        }
        return values;
    }
    for (std::size_t y = 0; y < height; ++y) {
        // Picks the stored row that belongs at y from the top, so the unpacked rows are top-down
        // whichever order the DIB has.
        const std::uint8_t* row = first + (topDown ? y : height - 1 - y) * stride;
        UnpackRow(row, width, header.biBitCount, own + y * width);
    }
    return values;
}

// Besides allocating, this repoints rows_ at the new memory, top row first and `width` bytes
// apart. A caller that still needs the old rows has to copy rows_ beforehand, as Map does.
std::uint8_t* DibValues::OwnRows(const std::string& file) {
    const auto width = static_cast<std::size_t>(rows_.width);
    const std::size_t bytes = width * static_cast<std::size_t>(rows_.height);
    own_ = OwnedDib(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes)));
    // A movable block is known by its handle, so it has to be locked to get an address, and stay
    // locked while rows_ points into it.
    own_lock_ = std::make_unique<BlockLock>(own_.Handle());
    own_rows_ = static_cast<std::uint8_t*>(own_lock_->Address());
    if (own_rows_ == nullptr) throw InputError(file, "not enough memory for its pixels");
    rows_.top = own_rows_;
    rows_.step = static_cast<std::ptrdiff_t>(width);
    return own_rows_;
}

void DibValues::Map(const std::array<std::uint8_t, 256>& map, const std::string& file) {
    // Copied before OwnRows can redirect rows_, or the loop would read the new, unfilled memory.
    // Rows already owned are mapped in place, which works because each byte depends only on
    // itself. The DIB's block is not written to, and colours_ keeps the colours of the values
    // before mapping.
    const ValueRows from = rows_;
    std::uint8_t* to = own_rows_ != nullptr ? own_rows_ : OwnRows(file);
    const auto width = static_cast<std::size_t>(rows_.width);
    for (int y = 0; y < rows_.height; ++y) {
        const std::uint8_t* row = from.Row(y);
        std::uint8_t* out = to + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x) out[x] = map[row[x]];
    }
}

std::optional<RleValueBands> RleValueBands::Of(PackedDib dib) {
    const std::optional<ValueBlock> layout = ValueBlock::Of(dib);
    // Heights need no lower bound here, as run-length blocks with a height of 0 or less were
    // turned away by IsValueKind.
    if (!layout || !layout->run_length || layout->header.biWidth > kLargestRunLengthExtent ||
        layout->header.biHeight > kLargestRunLengthExtent) {
        return std::nullopt;
    }
    RleValueBands bands;
    bands.lock_ = std::make_unique<BlockLock>(dib);
    const auto* block = static_cast<const std::uint8_t*>(bands.lock_->Address());
    if (block == nullptr) return std::nullopt;
    bands.header_ = layout->header;
    bands.colours_ = layout->Colours(block);
    bands.stream_ = block + layout->offset;
    return bands;
}

void RleValueBands::Next(int rows, std::uint8_t* values, const std::string& file) {
    // position_ carries the decoder's place from one call to the next, so bands come strictly in
    // stream order. For a height of 10, calls for 4, 4 and 2 rows give picture rows 6 to 9, 2 to
    // 5, then 0 and 1, counted from the top.
    if (!DecodeRleBand(header_.biCompression, stream_, header_.biSizeImage, header_.biWidth, header_.biHeight,
                       &position_, rows, values, static_cast<DWORD>(header_.biWidth))) {
        throw InputError(file, "cannot decode its run-length bits");
    }
}

}  // namespace dibtool
