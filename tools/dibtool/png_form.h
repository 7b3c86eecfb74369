// The smallest lossless PNG form for a picture: colour type, bit depth and palette, found from
// its pixels, and its rows packed in that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dibtool {

enum class PngColourType { Grey, Palette, GreyAlpha, Rgb, Rgba };

struct PngForm {
    PngColourType type = PngColourType::Rgb;
    int depth = 8;                       // bits a sample (a palette index's bits for Palette)
    std::vector<std::uint32_t> palette;  // Palette: 0xAARRGGBB, the translucent entries first
    std::size_t translucent = 0;         // Palette: the entries that tRNS lists
};

// Looks at every pixel (blue, green, red bytes, and an alpha byte each when the picture has
// alpha) and chooses the form that takes the fewest bits a pixel: a palette of up to 256
// colours with their alpha in tRNS, grey (1, 2, 4 or 8 bits when every level fits), grey with
// alpha, RGB or RGBA. Grey wins over a palette of the same depth (it needs no PLTE).
class PngFormFinder {
public:
    explicit PngFormFinder(bool hasAlpha);
    void AddRow(const std::uint8_t* bgr, const std::uint8_t* alpha, int width);
    // Whether more rows can change the choice no more: already RGB or RGBA.
    bool Settled() const;
    PngForm Choose() const;

private:
    bool Remember(std::uint32_t argb);

    bool has_alpha_;
    bool grey_ = true;
    bool translucent_ = false;
    int grey_depth_ = 1;
    bool too_many_ = false;
    std::vector<std::uint32_t> colours_;  // distinct, up to 257
    std::vector<std::uint32_t> slots_;    // open addressing over colours_ (index + 1, 0 free)
    std::uint32_t last_ = 0;
    bool have_last_ = false;
};

// Packs rows of blue, green, red (and alpha) bytes into a row of the form.
class PngRowPacker {
public:
    explicit PngRowPacker(const PngForm& form);
    // The bytes of one packed row of `width` pixels.
    std::size_t RowBytes(int width) const;
    void Pack(const std::uint8_t* bgr, const std::uint8_t* alpha, int width, std::uint8_t* out) const;

private:
    std::uint8_t IndexOf(std::uint32_t argb) const;

    PngForm form_;
    std::vector<std::uint32_t> keys_;     // open addressing: colour
    std::vector<std::uint16_t> indices_;  // its index + 1, 0 free
};

}  // namespace dibtool
