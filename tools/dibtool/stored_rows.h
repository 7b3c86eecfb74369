// The rows of an uncompressed 24-bit or 8-bit BMP file read straight from the file a band at a
// time, for outputs of 24-bit pixels: no block of the whole picture and no bitmap between input
// and output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dib_io.h"
#include "input_file.h"

namespace dibtool {

class StoredRows {
public:
    // The rows of the input whose header-only block DibHeaderFromInput just read (it left the
    // bits' offset in DibBitsOffset), when they need no decoding: 24-bit or 8-bit BI_RGB,
    // bottom-up, in a file (not a stream, which cannot be read backwards from its top row). An
    // 8-bit row's indices take the colours of their table entries, black past the table, as the
    // platform decodes them. Nothing for any other bitmap.
    static std::optional<StoredRows> Of(Input& input, PackedDib header);

    PixelSize Size() const { return size_; }
    // Hands each row to `row` top row first, as blue, green, red bytes, and stops when `row`
    // returns false (then false). Bits the file does not hold (accepted only when lenient) are
    // zero. Throws InputError when the file becomes shorter while it is read or a read fails.
    bool ReadTopDown(const std::function<bool(const std::uint8_t*)>& row);
    // As ReadTopDown, each row as stored: an 8-bit row's indices rather than their colours.
    bool ReadStoredTopDown(const std::function<bool(const std::uint8_t*)>& row);
    // An 8-bit file's colour of each index, blue | green << 8 | red << 16, black past its table.
    const std::array<std::uint32_t, 256>& ColourTable() const { return table_; }
    // The stored rows of a 24-bit file as a capture of their pixels at 24 bits stores them: bottom
    // row first, their padding zero. Handed to `band` whole rows at a time; throws as ReadTopDown.
    void ReadStoredBands(const std::function<void(const std::uint8_t* bytes, std::size_t count)>& band);
    WORD BitCount() const { return header_.biBitCount; }

private:
    // Hands on each row top row first, through `colours` when asked to.
    bool ReadRowsTopDown(bool colours, const std::function<bool(const std::uint8_t*)>& row);
    // Reads the `lines` stored rows from `first` (counted from the bottom) into `band`.
    void ReadBand(std::size_t first, std::size_t lines, std::uint8_t* band);
    // Takes the 8-bit rows' colours from the header block's table; false when it does not hold it.
    bool TakeColourTable(PackedDib header);
    // The row of 24-bit pixels a stored row stands for: itself, or its indices' colours.
    const std::uint8_t* Colours(const std::uint8_t* stored);
    StoredRows(Input& input, const BITMAPINFOHEADER& header, std::size_t offset, std::size_t stride)
        : input_(&input),
          header_(header),
          size_{static_cast<int>(header.biWidth), static_cast<int>(header.biHeight)},
          offset_(offset),
          stride_(stride) {}

    Input* input_;
    BITMAPINFOHEADER header_;
    PixelSize size_;
    std::size_t offset_;  // where the bits start in the input
    std::size_t stride_;  // bytes of a stored row, a multiple of 4
    // 8-bit rows: each index's colour as blue | green << 8 | red << 16 (black past the table),
    // and the row their colours are written to.
    std::array<std::uint32_t, 256> table_{};
    std::vector<std::uint8_t> expanded_;
};

}  // namespace dibtool
