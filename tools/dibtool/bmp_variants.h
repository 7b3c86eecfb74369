// BMP files of kinds the DIB module does not read, turned into DIBs of kinds it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "handles.h"

namespace dibtool {

// Whether a file starting with `head` (a BMP file, or a DIB header without one; its first 54
// bytes, or all of a shorter file) is one of the kinds DibFromBmpVariant reads: an OS/2 2.x
// header of fewer than 40 bytes, 2- or 64-bit pixels, OS/2 Huffman 1D or RLE24 bits, or an
// embedded JPEG or PNG image.
bool IsBmpVariant(std::span<const std::uint8_t> head);

// The file's headers and bits as a DIB of a kind the DIB module draws: 2-bit pixels as 4-bit
// indices into the same colours; 64-bit pixels (linear light, 1.0 at 8192) as 32-bit sRGB with
// an alpha mask; Huffman 1D as 1-bit; RLE24 as 24-bit, pixels it leaves undefined black; an
// embedded JPEG as 24-bit, an embedded PNG as 24-bit, or 32-bit with an alpha mask when it has
// alpha; a short OS/2 2.x header widened to 40 bytes. `file` is the whole input; bits it does not
// hold are zero. Damaged Huffman 1D bits are refused unless `lenient`, which keeps the rows before
// the damage. Throws InputError naming `name` for a damaged or unsupported file.
OwnedDib DibFromBmpVariant(std::span<const std::uint8_t> file, const std::string& name, bool lenient);

// Where a variant's bits lie in its file, from the headers at the file's start. Compressed bits
// stored with a size of 0 end where the file does (`known` false); `length` is then the most
// their coding may take for the header's pixels.
// What --lenient makes of bits cut short: zeros in their place, what the embedded JPEG image's
// decoder makes of it, or nothing (an embedded PNG image's decoder needs its end).
enum class CutShortReading { Zeros, Decoded, Refused };
struct VariantBits {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool known = true;
    CutShortReading lenient = CutShortReading::Zeros;
};
VariantBits BmpVariantBits(std::span<const std::uint8_t> head);

// Throws InputError naming `name` when the headers at the file's start describe a DIB larger than
// the module holds (an embedded JPEG or PNG image is sized by its own header, once decoded).
void CheckBmpVariantSize(std::span<const std::uint8_t> head, const std::string& name);

}  // namespace dibtool
