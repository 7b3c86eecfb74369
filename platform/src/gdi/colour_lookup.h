// Pixel values of up to 8 bits into XRGB colours through a table, many pixels at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::gdi {

// The XRGB colour of each pixel value; values beyond a DIB's colour table are black.
using ColourTable = std::array<std::uint32_t, 256>;

// Value i of 4-bit values packed two a byte, high nibble first.
inline unsigned NibbleAt(const std::uint8_t* packed, std::size_t i) {
    return (i & 1u) == 0 ? packed[i / 2] >> 4u : packed[i / 2] & 0x0Fu;
}

// A colour table made ready for looking up whole rows of values. Making one costs a few hundred
// cycles, so a decoder makes one per image, not per row.
//
// Where the processor has the AVX-512 byte permutes (VBMI), a row goes 64 values at a time: the
// table is held as four planes of 256 bytes (blue, green, red, the top byte) in 16 vector
// registers, and each plane of 64 pixels is two permutes and a blend. That is several times as
// fast as a load per pixel, which keeps the lookup below the time of writing its output.
class ColourLookup {
public:
    // `Loads` keeps to a load per pixel on any processor, so that tests can compare both ways.
    enum class Method { Fastest, Loads };

    explicit ColourLookup(const ColourTable& colours, Method method = Method::Fastest);

    std::uint32_t operator()(unsigned value) const { return table_[value]; }
    const ColourTable& Colours() const { return table_; }
    // The table as the byte permutes take it (four planes of 256 bytes: blue, green, red, the top
    // byte), or null where the processor has no permutes or `Loads` was asked for.
    const std::uint8_t* PermutePlanes() const { return permutes_ ? planes_.data() : nullptr; }
    // The colours of `count` values into `out`, which may not overlap them.
    void Row(const std::uint8_t* values, std::size_t count, std::uint32_t* out) const;
    // The same for `count` 4-bit values packed two a byte, high nibble first.
    void NibbleRow(const std::uint8_t* packed, std::size_t count, std::uint32_t* out) const;

private:
    ColourTable table_;  // a copy, which the pixels written cannot alias
    bool permutes_ = false;
    // Byte k of every colour at 256 k + value, when `permutes_`.
    alignas(64) std::array<std::uint8_t, 4 * 256> planes_{};
};

}  // namespace platform::gdi
