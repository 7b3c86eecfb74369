// The pixel values of a DIB of up to 8 bits, one byte a pixel, read from its block: an 8-bit
// DIB's own rows, or the rows of a 1- or 4-bit one unpacked, or of a run-length one decoded by the
// platform's decoder. With them, the colour each value stands for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "handles.h"
#include "indexed_dib.h"
#include "platform/run_length.h"

namespace dibtool {

class DibValues {
public:
    // The values of a complete block of 1, 4 or 8 bits with BI_RGB (either row order), or of
    // BI_RLE8 at 8 bits or BI_RLE4 at 4 (bottom-up, their length in biSizeImage), as
    // CreateDIBitmap takes them: the pixels a stream leaves undefined take value 0. The block
    // stays locked while they live, and must outlive them. Nothing for any other block, or one
    // that does not hold its table and bits (a bitmap's way then decodes or refuses it). Throws
    // InputError naming `file` when the memory for the values cannot be had.
    static std::optional<DibValues> Of(PackedDib dib, const std::string& file);

    const ValueRows& Rows() const { return rows_; }
    // Each value's colour as 0xRRGGBB: its table entry's, black past the table, as the platform
    // decodes them.
    const std::array<std::uint32_t, 256>& Colours() const { return colours_; }
    // Replaces each value v by map[v].
    void Map(const std::array<std::uint8_t, 256>& map, const std::string& file);

private:
    DibValues() = default;
    // Rows of their own, of the picture's size, to unpack, decode or map the values into: a
    // global block, which counts against the ceiling on global memory and, large, comes in huge
    // pages, which fault in many times faster than small ones.
    std::uint8_t* OwnRows(const std::string& file);

    ValueRows rows_;
    std::array<std::uint32_t, 256> colours_{};
    std::unique_ptr<BlockLock> lock_;  // of the DIB's block
    OwnedDib own_;
    std::unique_ptr<BlockLock> own_lock_;
    std::uint8_t* own_rows_ = nullptr;
};

// The values of a run-length DIB that DibValues::Of reads, decoded a band of rows at a time from
// the bottom row up, as the stream runs, so that no block holds the whole picture's values. The
// block stays locked while they live, and must outlive them.
class RleValueBands {
public:
    // Nothing for a block that DibValues::Of does not read, or not run-length, or larger than the
    // platform's decoder takes.
    static std::optional<RleValueBands> Of(PackedDib dib);

    int Width() const { return header_.biWidth; }
    int Height() const { return header_.biHeight; }
    // As DibValues::Colours.
    const std::array<std::uint32_t, 256>& Colours() const { return colours_; }
    // The `rows` rows above those decoded so far (at most the rows left), top row first, Width()
    // bytes each, into `values`: the values DibValues::Of gives those rows. Throws InputError
    // naming `file` should the decoder refuse.
    void Next(int rows, std::uint8_t* values, const std::string& file);

private:
    RleValueBands() = default;

    BITMAPINFOHEADER header_{};
    std::array<std::uint32_t, 256> colours_{};
    std::unique_ptr<BlockLock> lock_;  // of the DIB's block
    const std::uint8_t* stream_ = nullptr;
    RLEBANDPOSITION position_{};
};

}  // namespace dibtool
