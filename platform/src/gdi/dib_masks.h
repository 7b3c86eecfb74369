// Pixels of 16 and 32 bits: where each colour stands in a pixel value (its mask), and rows of such
// pixels turned into XRGB colours and back.
//
// A field of any width is scaled to 8 bits with rounding (value x 255 / largest value, so that
// 5-bit 31 is 255, not 248). Bits outside the three colour masks (unused, or an alpha mask) are
// ignored: device bitmaps hold no alpha.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace platform::gdi {

// Red, green and blue masks, in that order.
using PixelMasks = std::array<std::uint32_t, 3>;

// The masks BI_RGB means: 5-5-5 at 16 bits, 8-8-8 at 32 bits.
PixelMasks DefaultMasks(WORD bitCount);
// The masks 16-bit BI_BITFIELDS gets when a capture is asked for with none: 5-6-5.
PixelMasks DefaultBitFieldMasks(WORD bitCount);

// Whether the compression names masks for 16- and 32-bit pixels.
constexpr bool HasBitFields(DWORD compression) {
    return compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
}
// How many masks the compression stores: red, green and blue; and alpha for BI_ALPHABITFIELDS.
constexpr std::size_t StoredMaskCount(DWORD compression) { return compression == BI_ALPHABITFIELDS ? 4 : 3; }
// Where the masks stand from the start of a BITMAPINFO: inside a header long enough to hold them
// (52 bytes for three, 56 for four, at offset 40), else right behind the header.
std::size_t MaskOffset(DWORD headerSize, DWORD compression);

// Whether each mask is one run of bits (or none) within a pixel of the bit count.
bool MasksFit(const PixelMasks& masks, WORD bitCount);

// Rows of 16- or 32-bit pixels into XRGB colours. Making one builds its lookup tables: for
// 16-bit pixels of a large image a table of every pixel value, else one small table per colour
// field of up to 11 bits (wider ones are scaled as they come).
class MaskedRowDecoder {
public:
    MaskedRowDecoder(const PixelMasks& masks, WORD bitCount, std::size_t pixelsToDecode);
    void Row(const BYTE* bits, std::size_t width, std::uint32_t* out) const;

    // How a field of up to 8 bits becomes its level in 16-bit arithmetic: (field x multiplier +
    // addend) >> shift, found for its width so that it equals the rounded scaling for every value.
    struct LevelFormula {
        std::uint16_t multiplier = 0;
        std::uint16_t addend = 0;
        std::uint16_t shift = 0;
    };

private:
    struct Channel {
        unsigned shift = 0;        // from the pixel value to the field
        std::uint32_t bits = 0;    // the field's mask, after the shift
        unsigned width = 0;        // of the field
        std::vector<BYTE> levels;  // the 8-bit level of each field value, for fields of up to 11 bits
        BYTE Level(std::uint32_t value) const;
    };
    enum class Method : std::uint8_t { Channels, WholeValues, LowBytes, ByteShuffle, NarrowFields };

    std::uint32_t Colour(std::uint32_t value) const;
    // Finds the formulas of three fields of up to 8 bits; false for a wider one.
    bool NarrowFormulas();
    // 16-bit pixels eight at a time in 16-bit lanes; returns the pixels done.
    std::size_t NarrowFieldsRow(const BYTE* bits, std::size_t width, std::uint32_t* out) const;
    void RowByChannels(const BYTE* bits, std::size_t width, std::uint32_t* out) const;

    WORD bit_count_;
    Method method_ = Method::Channels;
    std::array<Channel, 3> channels_;
    std::vector<std::uint32_t> values_;       // XRGB of every 16-bit value, for WholeValues
    std::array<std::int8_t, 16> shuffle_{};   // byte order of four pixels, for ByteShuffle
    std::array<LevelFormula, 3> formulas_{};  // of each colour, for NarrowFields
};

// XRGB colours into rows of 16- or 32-bit pixels with these masks; every bit outside them is 0.
// A colour's 8 bits are scaled to the nearest value of its field, so that decoding the row gives
// the colours back wherever the fields have 8 bits or more.
class MaskedRowEncoder {
public:
    MaskedRowEncoder(const PixelMasks& masks, WORD bitCount);
    // `width` pixels, then zeros to `stride` bytes.
    void Row(const std::uint32_t* colours, std::size_t width, std::size_t stride, BYTE* out) const;

private:
    WORD bit_count_;
    std::array<std::array<std::uint32_t, 256>, 3> fields_{};  // each colour level, in its field
};

}  // namespace platform::gdi
