// Colour reduction of 24-bit pixels: a palette chosen for the image, and the pixels mapped or
// dithered onto it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dibtool::quantize {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

// A 24-bit image: blue, green and red bytes for each pixel, rows top first, without padding.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// The most colours a palette holds: the values of an 8-bit pixel.
constexpr std::size_t kMostColours = 256;

// At most `most` (1 .. 256) distinct colours for the image. An image of no more colours gets
// exactly its own, in the order they first appear; any other a palette that keeps the squared
// error of mapping each pixel to its nearest colour small (a variance-minimising median cut,
// refined by k-means), most used colour first. An empty image gets an empty palette.
std::vector<Colour> ChoosePalette(const Pixels& image, std::size_t most);

// For each pixel, the index of the nearest palette colour (least squared distance, the lowest
// index on a tie). The palette holds up to 256 colours; an empty one gives no indices.
std::vector<std::uint8_t> MapToPalette(const Pixels& image, const std::vector<Colour>& palette);

// As MapToPalette, but each pixel's error is spread over the pixels not yet mapped (Floyd and
// Steinberg's weights, rows walked in alternate directions), so that areas keep their average
// colour where the palette's range of each channel reaches it. The result depends on nothing
// but the image and the palette.
std::vector<std::uint8_t> DitherToPalette(const Pixels& image, const std::vector<Colour>& palette);

// The mean of the squared differences between each pixel's channels and those of its palette
// colour, over all channels of all pixels.
double MeanSquaredError(const Pixels& image, const std::vector<Colour>& palette,
                        const std::vector<std::uint8_t>& indices);

}  // namespace dibtool::quantize
