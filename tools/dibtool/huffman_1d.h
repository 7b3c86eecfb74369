// OS/2's Huffman 1D bitmaps: the modified Huffman run-length code of group 3 fax, one row per line.
#pragma once

#include <cstdint>
#include <span>

#include "variant_dib.h"

namespace dibtool {

enum class HuffmanResult {
    Whole,    // every row decoded, or the rows the code holds (the others stay 0)
    Damaged,  // a code that stands for nothing, or a run past the row's end, at the row `row`
};

// Decodes the code, its first bit the high bit of its first byte, into the 1-bit DIB's rows,
// bottom row first: each line a white run (index 0) and a black one (index 1) by turns, ended
// early by an end-of-line code; end-of-line codes between lines are skipped. Stops at the end of
// the code or of the rows. On damage the rows before it are kept and `row` names the line.
HuffmanResult DecodeHuffman1D(std::span<const std::uint8_t> code, VariantDib& dib, int& row);

}  // namespace dibtool
