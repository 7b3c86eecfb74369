// dibtool's colour reduction on its own: palettes chosen for images, nearest mapping, dithering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "quantize.h"

namespace {

using dibtool::quantize::ChoosePalette;
using dibtool::quantize::Colour;
using dibtool::quantize::DitherToPalette;
using dibtool::quantize::MapToPalette;
using dibtool::quantize::MeanSquaredError;
using dibtool::quantize::Pixels;

// A deterministic pseudo-random sequence, the same on every machine.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    int Next(int range) {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(range));
    }

private:
    std::uint32_t state_;
};

void Put(Pixels& image, int x, int y, int red, int green, int blue) {
    std::uint8_t* bgr = &image.bgr[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                        static_cast<std::size_t>(x))];
    bgr[0] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
    bgr[1] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
    bgr[2] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
}

Pixels Blank(int width, int height) {
    return Pixels{width, height, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width * height), 0)};
}

// Gradients in two directions, a disc and grain: tens of thousands of colours, as in a photo.
Pixels PhotoLike(int width, int height) {
    Pixels image = Blank(width, height);
    Noise noise(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int grain = noise.Next(9) - 4;
            const bool disc =
                (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < width * width / 25;
            if (disc) {
                Put(image, x, y, 230 + grain, 180 + x % 7 + grain, 40 + grain);
            } else {
                Put(image, x, y, 40 + 150 * x / width + grain, 90 + 120 * y / height + grain,
                    200 - 120 * y / height + 30 * x / width + grain);
            }
        }
    }
    return image;
}

// An image whose pixels take `count` distinct colours, scattered, each appearing at least once.
Pixels FewColours(int width, int height, int count) {
    Pixels image = Blank(width, height);
    Noise noise(static_cast<std::uint32_t>(count));
    for (int i = 0; i < width * height; ++i) {
        const int colour = i < count ? i : noise.Next(count);
        Put(image, i % width, i / width, (colour * 37) % 256, (colour * 91 + 13) % 256, (colour * 53 + 200) % 256);
    }
    return image;
}

std::vector<Colour> ColoursOf(const Pixels& image) {
    std::vector<Colour> colours;
    for (std::size_t i = 0; i < image.bgr.size(); i += 3) {
        const Colour colour{image.bgr[i + 2], image.bgr[i + 1], image.bgr[i]};
        if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
    }
    return colours;
}

int SquaredDistance(const Colour& a, int red, int green, int blue) {
    return (a.red - red) * (a.red - red) + (a.green - green) * (a.green - green) + (a.blue - blue) * (a.blue - blue);
}

// The lowest index among the nearest palette colours, by trying them all.
std::uint8_t NearestByTrial(const std::vector<Colour>& palette, int red, int green, int blue) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        if (SquaredDistance(palette[i], red, green, blue) < SquaredDistance(palette[best], red, green, blue)) best = i;
    }
    return static_cast<std::uint8_t>(best);
}

TEST(QuantizeTest, AnImageOfNoMoreColoursKeepsEachExactlyInTheOrderTheyAppear) {
    for (const auto& [count, most] : {std::tuple{1, 2}, {2, 2}, {5, 16}, {16, 16}, {200, 256}, {256, 256}}) {
        SCOPED_TRACE(testing::Message() << count << " colours, at most " << most);
        const Pixels image = FewColours(37, 29, count);
        const std::vector<Colour> palette = ChoosePalette(image, static_cast<std::size_t>(most));
        EXPECT_EQ(palette, ColoursOf(image));
        EXPECT_EQ(MeanSquaredError(image, palette, MapToPalette(image, palette)), 0.0);
        EXPECT_EQ(DitherToPalette(image, palette), MapToPalette(image, palette)) << "no error to spread";
    }
}

TEST(QuantizeTest, PalettesHoldAtMostTheColoursAskedForEachOnce) {
    const Pixels photo = PhotoLike(160, 120);
    const Pixels oneMore = FewColours(40, 40, 17);
    for (const auto& [image, most] : {std::tuple{&photo, 1},
                                      {&photo, 2},
                                      {&photo, 3},
                                      {&photo, 16},
                                      {&photo, 100},
                                      {&photo, 256},
                                      {&oneMore, 16}}) {
        SCOPED_TRACE(testing::Message() << "at most " << most);
        const std::vector<Colour> palette = ChoosePalette(*image, static_cast<std::size_t>(most));
        EXPECT_EQ(palette.size(), static_cast<std::size_t>(most)) << "a rich image uses every colour it may";
        const std::set<std::tuple<int, int, int>> distinct = [&palette] {
            std::set<std::tuple<int, int, int>> set;
            for (const Colour& c : palette) set.insert({c.red, c.green, c.blue});
            return set;
        }();
        EXPECT_EQ(distinct.size(), palette.size());
        const std::vector<std::uint8_t> indices = MapToPalette(*image, palette);
        EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i < palette.size(); }));
    }
    EXPECT_EQ(ChoosePalette(FewColours(3, 3, 9), 300).size(), 9u) << "no more than 256 are asked, but 9 are there";
    EXPECT_EQ(ChoosePalette(photo, 300).size(), 256u);
    EXPECT_TRUE(ChoosePalette(Pixels{}, 256).empty());
}

TEST(QuantizeTest, ClustersAreFoundAtTheirMeans) {
    // Four clouds of colours around four centres: four colours should sit at the four means.
    const int centres[4][3] = {{20, 30, 40}, {200, 40, 60}, {90, 220, 120}, {240, 240, 10}};
    Pixels image = Blank(64, 64);
    Noise noise(3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int* centre = centres[(x / 32) + 2 * (y / 32)];
            Put(image, x, y, centre[0] + noise.Next(11) - 5, centre[1] + noise.Next(11) - 5,
                centre[2] + noise.Next(11) - 5);
        }
    }
    const std::vector<Colour> palette = ChoosePalette(image, 4);
    ASSERT_EQ(palette.size(), 4u);
    for (const auto& centre : centres) {
        const std::uint8_t nearest = NearestByTrial(palette, centre[0], centre[1], centre[2]);
        EXPECT_LE(SquaredDistance(palette[nearest], centre[0], centre[1], centre[2]), 3)
            << "centre " << centre[0] << "," << centre[1] << "," << centre[2];
    }
}

TEST(QuantizeTest, MappingTakesTheNearestColourAndTheLowestIndexOfEquals) {
    // Random colours against palettes of several sizes. Half the pixels and all palette colours
    // lie on coarse grids, so that many pixels are as near to two colours as to one; every fifth
    // palette colour repeats an earlier one.
    Noise noise(11);
    Pixels image = Blank(251, 67);
    for (int i = 0; i < 251 * 67; ++i) {
        const bool onGrid = i % 2 == 0;
        const auto level = [&noise, onGrid] { return onGrid ? noise.Next(16) * 16 : noise.Next(256); };
        Put(image, i % 251, i / 251, level(), level(), level());
    }
    for (const std::size_t size : {1u, 2u, 7u, 64u, 256u}) {
        std::vector<Colour> palette;
        for (std::size_t i = 0; i < size; ++i) {
            const auto level = [&noise] { return static_cast<std::uint8_t>(noise.Next(8) * 32); };
            palette.push_back(i % 5 == 4 ? palette[i / 2] : Colour{level(), level(), level()});
        }
        const std::vector<std::uint8_t> indices = MapToPalette(image, palette);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint8_t* bgr = &image.bgr[3 * i];
            wrong += indices[i] != NearestByTrial(palette, bgr[2], bgr[1], bgr[0]);
        }
        EXPECT_EQ(wrong, 0u) << size << " colours";
    }
}

TEST(QuantizeTest, DitheringKeepsTheAverageOfAreasAndRepeatsItself) {
    // A grey ramp in black and white: without dithering each half is flat; with it, each band of
    // columns averages out near its grey.
    Pixels ramp = Blank(256, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) Put(ramp, x, y, x, x, x);
    }
    const std::vector<Colour> blackAndWhite = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<std::uint8_t> dithered = DitherToPalette(ramp, blackAndWhite);
    EXPECT_EQ(dithered, DitherToPalette(ramp, blackAndWhite));
    for (int band = 0; band < 256; band += 32) {
        double sum = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = band; x < band + 32; ++x) sum += 255.0 * dithered[static_cast<std::size_t>(y * 256 + x)];
        }
        EXPECT_NEAR(sum / (32 * 64), band + 15.5, 3.0) << "columns " << band << " to " << band + 31;
    }
    // Pictures one pixel wide or high spread their whole error along the one line there is: a
    // quarter grey keeps about a quarter of white pixels (without the error that falls off the
    // edges it would be all black).
    for (const auto& [width, height] : {std::pair{1, 64}, std::pair{64, 1}, std::pair{1, 1}}) {
        Pixels line = Blank(width, height);
        for (int i = 0; i < width * height; ++i) Put(line, i % width, i / width, 64, 64, 64);
        const std::vector<std::uint8_t> indices = DitherToPalette(line, blackAndWhite);
        ASSERT_EQ(indices.size(), static_cast<std::size_t>(width * height));
        const auto white = static_cast<int>(std::count(indices.begin(), indices.end(), 1));
        const double pixels = width * height;
        EXPECT_NEAR(white, pixels / 4, std::max(1.0, pixels / 8)) << width << " x " << height;
    }
    // On a photo with its own palette, dithering stays near the error of the nearest mapping.
    const Pixels photo = PhotoLike(160, 120);
    for (const std::size_t most : {2u, 16u, 256u}) {
        const std::vector<Colour> palette = ChoosePalette(photo, most);
        const double mapped = MeanSquaredError(photo, palette, MapToPalette(photo, palette));
        const double spread = MeanSquaredError(photo, palette, DitherToPalette(photo, palette));
        EXPECT_LT(spread, 2.5 * mapped) << most << " colours";
        EXPECT_EQ(DitherToPalette(photo, palette), DitherToPalette(photo, palette));
    }
}

TEST(QuantizeTest, ChosenPalettesBeatAFixedOne) {
    // The 6 x 6 x 6 colour cube spends its 216 colours over the whole cube, most of them far from
    // the image's; 216 colours chosen for the image come much closer.
    std::vector<Colour> cube;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                cube.push_back(Colour{static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                      static_cast<std::uint8_t>(51 * b)});
            }
        }
    }
    const Pixels photo = PhotoLike(200, 150);
    const std::vector<Colour> chosen = ChoosePalette(photo, cube.size());
    const double fixedError = MeanSquaredError(photo, cube, MapToPalette(photo, cube));
    const double chosenError = MeanSquaredError(photo, chosen, MapToPalette(photo, chosen));
    EXPECT_LT(chosenError * 4, fixedError) << "chosen " << chosenError << ", fixed " << fixedError;
}

}  // namespace
