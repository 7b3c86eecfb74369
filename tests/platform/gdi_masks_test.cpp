// 16- and 32-bit DIBs in the GDI: BI_RGB and bit-field masks over a grid of widths and places,
// top-down rows at every depth, captures at 16 and 32 bits, and SetDIBits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/dib_rows.h"
#include "support/platform_fixture.h"

namespace {

using Masks = std::vector<std::uint32_t>;  // red, green, blue (and alpha)

class GdiMasksTest : public PlatformTest {};

std::uint32_t MaskOf(unsigned width, unsigned position) {
    return width == 0 ? 0u : static_cast<std::uint32_t>(((std::uint64_t{1} << width) - 1) << position);
}

// What a field stands for in 8 bits, worked out apart from the GDI: the nearest level, scaled in
// floating point.
unsigned ExpectedLevel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const auto width = static_cast<unsigned>(std::popcount(mask));
    const std::uint32_t field = (value & mask) >> std::countr_zero(mask);
    return static_cast<unsigned>(std::lround(field * 255.0 / static_cast<double>((std::uint64_t{1} << width) - 1)));
}

std::uint32_t ExpectedColour(std::uint32_t value, const Masks& masks) {
    return ExpectedLevel(value, masks[0]) << 16 | ExpectedLevel(value, masks[1]) << 8 | ExpectedLevel(value, masks[2]);
}

// A DIB of 16- or 32-bit pixel values, given top row first; the masks stand behind a 40-byte
// header, or inside a header of `headerSize` bytes that holds them.
struct MaskedDib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

MaskedDib MakeMaskedDib(int width, int height, WORD bitCount, DWORD compression, const Masks& masks,
                        const std::vector<std::uint32_t>& values, bool topDown = false, DWORD headerSize = 40) {
    MaskedDib dib;
    const std::size_t maskBytes = 4 * masks.size();
    const bool inside = headerSize >= 40 + maskBytes;
    dib.info.resize(headerSize + (inside ? 0 : maskBytes));
    BITMAPINFOHEADER header{};
    header.biSize = headerSize;
    header.biWidth = width;
    header.biHeight = topDown ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    std::memcpy(dib.info.data(), &header, sizeof header);
    if (!masks.empty()) std::memcpy(dib.info.data() + (inside ? 40 : headerSize), masks.data(), maskBytes);
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
    dib.bits.assign(stride * static_cast<std::size_t>(height), 0xEE);  // padding that must not matter
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        BYTE* row = dib.bits.data() + static_cast<std::size_t>(stored) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = values[static_cast<std::size_t>(y * width + x)];
            std::memcpy(row + static_cast<std::size_t>(x) * (bitCount / 8), &value, bitCount / 8);
        }
    }
    return dib;
}

// The bitmap CreateDIBitmap makes of the DIB, as XRGB top row first; nothing when it refuses.
std::optional<std::vector<std::uint32_t>> Decode(const MaskedDib& dib) {
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = CreateDIBitmap(screen, &dib.Info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.Info(), 0);
    ReleaseDC(0, screen);
    if (bitmap == 0) return std::nullopt;
    BITMAP size{};
    GetObject(bitmap, sizeof size, &size);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < size.bmHeight; ++y) {
        for (int x = 0; x < size.bmWidth; ++x) pixels.push_back(platform::testing::BitmapPixel(bitmap, x, y).value());
    }
    DeleteObject(bitmap);
    return pixels;
}

std::vector<std::uint32_t> Values(std::size_t count, std::uint32_t seed, WORD bitCount) {
    std::vector<std::uint32_t> values(count);
    std::uint32_t state = seed;
    for (std::uint32_t& value : values) {
        state = state * 1664525u + 1013904223u;
        value = bitCount == 16 ? state >> 16 : state ^ (state << 7);
    }
    return values;
}

std::vector<std::uint32_t> Expected(const std::vector<std::uint32_t>& values, const Masks& masks) {
    std::vector<std::uint32_t> colours;
    for (const std::uint32_t value : values) colours.push_back(ExpectedColour(value, masks));
    return colours;
}

// Every width of field at the bottom, the middle and the top of the pixel, for red, with green
// and blue in the bits beside it. Images of 17 x 9 take the per-colour tables; 181 x 181 the
// 16-bit table of all values, with every value but a few among its pixels.
TEST_F(GdiMasksTest, BitFieldsOfEveryWidthAndPlaceGiveTheirScaledLevels) {
    for (const WORD bitCount : {WORD{16}, WORD{32}}) {
        for (unsigned width = 1; width <= bitCount; ++width) {
            for (const unsigned position : {0u, (bitCount - width) / 2, bitCount - width}) {
                const std::uint32_t red = MaskOf(width, position);
                const unsigned below = position;
                const unsigned above = bitCount - width - position;
                const Masks masks{red, MaskOf(std::min(below, 11u), 0), MaskOf(std::min(above, 9u), position + width)};
                for (const int side : {17, 181}) {
                    SCOPED_TRACE(testing::Message()
                                 << bitCount << " bits, red " << std::hex << red << " side " << std::dec << side);
                    const auto values = Values(static_cast<std::size_t>(side * side), width * 131 + position, bitCount);
                    const auto decoded =
                        Decode(MakeMaskedDib(side, side, bitCount, BI_BITFIELDS, masks, values, side == 181));
                    ASSERT_TRUE(decoded);
                    EXPECT_EQ(*decoded, Expected(values, masks));
                }
            }
        }
    }
}

// BI_RGB's own masks, the usual bit-field sets (5-6-5, bytes in every order, alpha beside them)
// and the masks inside 52-, 56-, 108- and 124-byte headers and behind BI_ALPHABITFIELDS, at widths
// off every alignment of the fast paths.
TEST_F(GdiMasksTest, CommonLayoutsAndHeaderPlacesDecode) {
    struct Case {
        WORD bit_count;
        DWORD compression;
        Masks stored;   // what the header or its bit fields hold
        Masks meaning;  // red, green, blue as decoded
        DWORD header_size;
    };
    const Case cases[] = {
        {16, BI_RGB, {}, {0x7C00, 0x03E0, 0x001F}, 40},
        {32, BI_RGB, {}, {0xFF0000, 0xFF00, 0xFF}, 40},
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}, 40},
        {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, 40},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, {0xFF0000, 0xFF00, 0xFF}, 40},
        {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, {0xFF, 0xFF00, 0xFF0000}, 40},
        {32, BI_BITFIELDS, {0xFF000000, 0xFF0000, 0xFF00}, {0xFF000000, 0xFF0000, 0xFF00}, 40},
        {32, BI_BITFIELDS, {0xFF00, 0xFF, 0xFF000000}, {0xFF00, 0xFF, 0xFF000000}, 52},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF}, 56},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF}, 108},
        {16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F, 0xF000}, {0x0F00, 0x00F0, 0x000F}, 124},
        {32, BI_ALPHABITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF}, 40},
        {32, BI_BITFIELDS, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, {0x3FF00000, 0xFFC00, 0x3FF}, 124},
    };
    for (const Case& c : cases) {
        for (const int width : {1, 3, 4, 5, 7, 31, 33}) {
            for (const bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.bit_count << " bits, compression " << c.compression << ", header "
                                                << c.header_size << ", red " << std::hex << c.meaning[0] << std::dec
                                                << ", width " << width << (topDown ? ", top-down" : ""));
                const auto values =
                    Values(static_cast<std::size_t>(width * 3), static_cast<std::uint32_t>(width), c.bit_count);
                const auto decoded = Decode(
                    MakeMaskedDib(width, 3, c.bit_count, c.compression, c.stored, values, topDown, c.header_size));
                ASSERT_TRUE(decoded);
                EXPECT_EQ(*decoded, Expected(values, c.meaning));
            }
        }
    }
}

// A mask of 0 gives that colour 0; masks of more than one run, or reaching past a 16-bit pixel,
// are refused, as are bit fields at depths other than 16 and 32.
TEST_F(GdiMasksTest, ZeroMasksGiveZeroAndUnusableMasksAreRefused) {
    const std::vector<std::uint32_t> values{0xFFFF, 0x1234};
    const auto decoded = Decode(MakeMaskedDib(2, 1, 16, BI_BITFIELDS, {0xFF00, 0x00FF, 0}, values));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<std::uint32_t>{0xFFFF00, 0x123400}));
    EXPECT_EQ(Decode(MakeMaskedDib(2, 1, 16, BI_BITFIELDS, {0, 0, 0}, values)), (std::vector<std::uint32_t>{0, 0}));
    for (const Masks& masks : {Masks{0xF0F0, 0, 0}, Masks{0x1F0000, 0x7E0, 0x1F}, Masks{0x5, 0, 0}}) {
        EXPECT_FALSE(Decode(MakeMaskedDib(2, 1, 16, BI_BITFIELDS, masks, values))) << std::hex << masks[0];
    }
    EXPECT_FALSE(Decode(MakeMaskedDib(2, 1, 32, BI_BITFIELDS, {0xFF0000, 0xFF00FF, 0}, values)));
    EXPECT_FALSE(Decode(MakeMaskedDib(4, 1, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, {1, 2, 3, 4})));
    EXPECT_FALSE(Decode(MakeMaskedDib(4, 1, 8, BI_BITFIELDS, {0xE0, 0x1C, 0x3}, {1, 2, 3, 4})));
}

// A DIB of the same pixels at each depth, bottom-up and top-down: both give the same bitmap.
TEST_F(GdiMasksTest, TopDownRowsDecodeTheRightWayUpAtEveryDepth) {
    constexpr int kWidth = 13;
    constexpr int kHeight = 5;
    for (const WORD bitCount : {WORD{1}, WORD{4}, WORD{8}, WORD{16}, WORD{24}, WORD{32}}) {
        SCOPED_TRACE(bitCount);
        const std::size_t stride = test_rows::DibRowLength(kWidth, bitCount);
        std::vector<BYTE> rows(stride * kHeight);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<BYTE>(i * 37 + 11);
        std::vector<BYTE> flipped(rows.size());
        for (int y = 0; y < kHeight; ++y) {
            std::memcpy(flipped.data() + static_cast<std::size_t>(y) * stride,
                        rows.data() + static_cast<std::size_t>(kHeight - 1 - y) * stride, stride);
        }
        const std::size_t colours = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
        MaskedDib bottomUp;
        bottomUp.info.resize(40 + 4 * colours);
        BITMAPINFOHEADER header{40, kWidth, kHeight, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
        std::memcpy(bottomUp.info.data(), &header, sizeof header);
        for (std::size_t i = 0; i < colours; ++i) {
            const std::uint32_t quad = static_cast<std::uint32_t>(i * 0x010305 + 0x204060) & 0xFFFFFF;
            std::memcpy(bottomUp.info.data() + 40 + 4 * i, &quad, 4);
        }
        bottomUp.bits = rows;
        MaskedDib topDown = bottomUp;
        header.biHeight = -kHeight;
        std::memcpy(topDown.info.data(), &header, sizeof header);
        topDown.bits = flipped;
        const auto expected = Decode(bottomUp);
        ASSERT_TRUE(expected);
        EXPECT_EQ(Decode(topDown), expected);
    }
}

// A bitmap of known colours, captured at 16 and 32 bits.
class CaptureTest : public GdiMasksTest {
protected:
    void SetUp() override {
        GdiMasksTest::SetUp();
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            colours_[i] = static_cast<std::uint32_t>(i * 0x0B1D37u * 2654435761u) & 0xFFFFFFu;
        }
        colours_[0] = 0xFFFFFF;
        colours_[1] = 0x000000;
        const auto dib = MakeMaskedDib(kWidth, kHeight, 32, BI_RGB, {}, colours_);
        screen_ = GetDC(0);
        bitmap_ = CreateDIBitmap(screen_, &dib.Info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.Info(), 0);
        ASSERT_NE(bitmap_, 0);
    }
    void TearDown() override {
        DeleteObject(bitmap_);
        ReleaseDC(0, screen_);
        GdiMasksTest::TearDown();
    }

    // The capture's header (and masks behind it) and bits; nothing when GetDIBits refuses.
    std::optional<MaskedDib> Capture(WORD bitCount, DWORD compression, const Masks& masks, bool topDown = false) {
        MaskedDib dib = MakeMaskedDib(kWidth, kHeight, bitCount, compression, masks, colours_, topDown);
        auto* info = reinterpret_cast<BITMAPINFO*>(dib.info.data());
        info->bmiHeader.biWidth = 0;
        info->bmiHeader.biHeight = topDown ? -1 : 1;
        if (GetDIBits(screen_, bitmap_, 0, kHeight, nullptr, info, DIB_RGB_COLORS) != kHeight) return std::nullopt;
        std::fill(dib.bits.begin(), dib.bits.end(), BYTE{0xAB});
        EXPECT_EQ(info->bmiHeader.biSizeImage, dib.bits.size());
        if (GetDIBits(screen_, bitmap_, 0, kHeight, dib.bits.data(), info, DIB_RGB_COLORS) != kHeight) {
            return std::nullopt;
        }
        EXPECT_EQ(info->bmiHeader.biWidth, kWidth);
        EXPECT_EQ(info->bmiHeader.biHeight, topDown ? -kHeight : kHeight);
        return dib;
    }

    static constexpr int kWidth = 7;  // 14 bytes of 16-bit pixels: rows are padded
    static constexpr int kHeight = 3;
    std::vector<std::uint32_t> colours_ = std::vector<std::uint32_t>(kWidth * kHeight);
    HDC screen_ = 0;
    HBITMAP bitmap_ = 0;
};

std::uint32_t Nearest(std::uint32_t level, unsigned width) {
    const unsigned largest = (1u << width) - 1;
    return static_cast<std::uint32_t>(std::lround(level * largest / 255.0));
}

TEST_F(CaptureTest, ThirtyTwoBitsGiveBlueGreenRedAndZero) {
    const auto dib = Capture(32, BI_RGB, {});
    ASSERT_TRUE(dib);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t stored = 0;
            std::memcpy(&stored, dib->bits.data() + static_cast<std::size_t>(((kHeight - 1 - y) * kWidth + x) * 4), 4);
            EXPECT_EQ(stored, colours_[static_cast<std::size_t>(y * kWidth + x)]);
        }
    }
}

// 16 bits give each colour's nearest 5-bit level (5-5-5, and 5-6-5 for bit fields with no masks
// given, which the capture writes back), padding 0; decoding the capture again gives the
// levels' own colours; a top-down capture holds the same rows in the other order.
TEST_F(CaptureTest, SixteenBitsGiveTheNearestLevels) {
    struct Case {
        DWORD compression;
        Masks asked;
        Masks used;
    };
    for (const Case& c :
         {Case{BI_RGB, {}, {0x7C00, 0x03E0, 0x001F}}, Case{BI_BITFIELDS, {0, 0, 0}, {0xF800, 0x07E0, 0x001F}},
          Case{BI_BITFIELDS, {0x000F, 0x0FF0, 0xF000}, {0x000F, 0x0FF0, 0xF000}}}) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.used[0] << (topDown ? " top-down" : ""));
            const auto dib = Capture(16, c.compression, c.asked, topDown);
            ASSERT_TRUE(dib);
            if (c.compression == BI_BITFIELDS) {
                Masks written(3);
                std::memcpy(written.data(), dib->info.data() + 40, 12);
                EXPECT_EQ(written, c.used);
            }
            const std::size_t stride = test_rows::DibRowLength(kWidth, 16);
            for (int y = 0; y < kHeight; ++y) {
                const BYTE* row = dib->bits.data() + static_cast<std::size_t>(topDown ? y : kHeight - 1 - y) * stride;
                EXPECT_EQ(row[14], 0);
                EXPECT_EQ(row[15], 0);
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint32_t colour = colours_[static_cast<std::size_t>(y * kWidth + x)];
                    std::uint32_t expected = 0;
                    for (std::size_t channel = 0; channel < 3; ++channel) {
                        const std::uint32_t mask = c.used[channel];
                        const std::uint32_t level = (colour >> (16 - 8 * channel)) & 0xFF;
                        expected |= Nearest(level, static_cast<unsigned>(std::popcount(mask)))
                                    << std::countr_zero(mask);
                    }
                    EXPECT_EQ(row[2 * x] | row[2 * x + 1] << 8, expected) << x << "," << y;
                }
            }
        }
    }
}

// Captured with bit fields and decoded again, a colour comes back wherever its field has 8 bits
// or more, and as its nearest level in a narrower one.
TEST_F(CaptureTest, CapturedFieldsDecodeToTheColoursOrTheirNearestLevels) {
    for (const Masks& masks : {Masks{0x3FF00000, 0xFFC00, 0x3FF}, Masks{0xFF, 0xFF00, 0xFF0000},
                               Masks{0xFFF00000, 0xFFF00, 0xFF}, Masks{0xFE000000, 0x1FFFF80, 0x7F}}) {
        SCOPED_TRACE(testing::Message() << std::hex << masks[0]);
        auto dib = Capture(32, BI_BITFIELDS, masks);
        ASSERT_TRUE(dib);
        const auto decoded = Decode(*dib);
        ASSERT_TRUE(decoded);
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            std::uint32_t expected = 0;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const auto width = static_cast<unsigned>(std::popcount(masks[channel]));
                const std::uint32_t level = (colours_[i] >> (16 - 8 * channel)) & 0xFF;
                const std::uint32_t field = width >= 8 ? level : Nearest(level, width);
                const std::uint32_t back = width >= 8 ? level : ExpectedLevel(field, (1u << width) - 1);
                expected |= back << (16 - 8 * channel);
            }
            EXPECT_EQ((*decoded)[i], expected) << i;
        }
    }
}

TEST_F(CaptureTest, UnusableRequestsAreRefused) {
    EXPECT_FALSE(Capture(16, BI_BITFIELDS, {0xF0F0, 0x0F00, 0x000F}));
    EXPECT_FALSE(Capture(16, BI_BITFIELDS, {0x1F0000, 0x07E0, 0x001F}));
    EXPECT_FALSE(Capture(32, BI_ALPHABITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    EXPECT_FALSE(Capture(24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}));
    MaskedDib dib = MakeMaskedDib(kWidth, kHeight, 8, BI_RLE8, {}, colours_, true);
    dib.info.resize(40 + 1024);
    EXPECT_EQ(GetDIBits(screen_, bitmap_, 0, kHeight, nullptr, reinterpret_cast<BITMAPINFO*>(dib.info.data()),
                        DIB_RGB_COLORS),
              0);
}

// SetDIBits puts a band of a DIB's lines in place, lines counted from the bottom; the rows
// around it keep their pixels.
TEST_F(CaptureTest, SetDibitsSetsABandOfLines) {
    const std::vector<std::uint32_t> band{0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203, 0x040506,
                                          0x0A0B0C, 0x0D0E0F, 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0};
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        const auto dib = MakeMaskedDib(kWidth, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, band, topDown);
        MaskedDib whole = dib;
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(whole.info.data());
        header->biHeight = topDown ? -kHeight : kHeight;  // the header describes the whole DIB
        const HBITMAP target = CreateCompatibleBitmap(screen_, kWidth, kHeight);
        const HDC dc = CreateCompatibleDC(0);
        const HGDIOBJ previous = SelectObject(dc, target);
        PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
        SelectObject(dc, previous);
        DeleteDC(dc);
        // Lines 1 and 2 from the bottom are the top two rows.
        EXPECT_EQ(SetDIBits(screen_, target, 1, 2, whole.bits.data(), whole.Info(), DIB_RGB_COLORS), 2);
        const auto expected = Expected(band, {0xF800, 0x07E0, 0x001F});
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_EQ(platform::testing::BitmapPixel(target, x, 0).value(), expected[static_cast<std::size_t>(x)]);
            EXPECT_EQ(platform::testing::BitmapPixel(target, x, 1).value(),
                      expected[static_cast<std::size_t>(kWidth + x)]);
            EXPECT_EQ(platform::testing::BitmapPixel(target, x, 2).value(), 0xFFFFFFu);
        }
        EXPECT_EQ(SetDIBits(screen_, target, 3, 1, whole.bits.data(), whole.Info(), DIB_RGB_COLORS), 0);
        DeleteObject(target);
    }
}

}  // namespace
