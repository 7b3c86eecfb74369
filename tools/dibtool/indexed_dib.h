// A DIB made straight from pixel values: packed at 1, 4 or 8 bits, or run-length encoded by the
// platform's encoder, behind a colour table of the caller's colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "handles.h"

namespace dibtool {

// Rows of one-byte pixel values: the top row at `top`, each row `step` bytes after the one above
// (negative for a DIB's bottom-up rows).
struct ValueRows {
    const std::uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;
    int width = 0;
    int height = 0;
    const std::uint8_t* Row(int y) const { return top + static_cast<std::ptrdiff_t>(y) * step; }
};

// A new complete block of the values (each below 1 << bits) at `bits` (1, 4 or 8) and
// `compression` (BI_RGB, BI_RLE8 at 8 bits, BI_RLE4 at 4), bottom-up, with a 40-byte header and a
// table of 1 << bits entries, `colours` then black: the block BitmapToDib captures of a bitmap
// whose pixels are those colours, through a palette of them. Throws InputError naming `file`
// when the memory cannot be had.
OwnedDib IndexedDib(const ValueRows& values, unsigned bits, DWORD compression, const std::vector<RGBQUAD>& colours,
                    const std::string& file);

}  // namespace dibtool
