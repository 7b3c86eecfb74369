// The fast paths that only large or oddly placed pictures take: fresh surfaces that are not
// cleared twice, streaming stretches, wide copies between rows of different alignment, and run-
// length streams that skip pixels in a big bitmap.
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/platform_fixture.h"

using platform::testing::BitmapPixel;

namespace {

std::uint32_t Colour(int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF); }

// A top-down 24-bit DIB whose pixel (x, y) is Colour(x, y), as a device bitmap.
HBITMAP MakeGradient(HDC screen, int width, int height) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<BYTE> dib(40 + stride * static_cast<std::size_t>(height));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = -height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = dib.data() + 40 + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
            const std::uint32_t c = Colour(x, y);
            pixel[0] = static_cast<BYTE>(c);
            pixel[1] = static_cast<BYTE>(c >> 8);
            pixel[2] = static_cast<BYTE>(c >> 16);
        }
    }
    return CreateDIBitmap(screen, header, CBM_INIT, dib.data() + 40, reinterpret_cast<BITMAPINFO*>(dib.data()),
                          DIB_RGB_COLORS);
}

class GdiLargeTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        screen_ = GetDC(0);
        source_ = CreateCompatibleDC(0);
        target_ = CreateCompatibleDC(0);
    }
    void TearDown() override {
        DeleteDC(source_);
        DeleteDC(target_);
        ReleaseDC(0, screen_);
        PlatformTest::TearDown();
    }
    HDC screen_ = 0;
    HDC source_ = 0;
    HDC target_ = 0;
};

TEST_F(GdiLargeTest, StretchesAndCopiesOnLargeSurfacesPixelExactly) {
    const HBITMAP target = CreateCompatibleBitmap(screen_, 3000, 3000);
    const HBITMAP source = MakeGradient(screen_, 4096, 4096);
    ASSERT_NE(target, 0);
    ASSERT_NE(source, 0);
    EXPECT_EQ(BitmapPixel(target, 2999, 2999), 0u) << "a new bitmap is black";
    const HGDIOBJ oldSource = SelectObject(source_, source);
    const HGDIOBJ oldTarget = SelectObject(target_, target);

    // Shrinking into an odd column: the streaming path.
    ASSERT_TRUE(StretchBlt(target_, 3, 1, 2990, 2995, source_, 0, 0, 4096, 4096, SRCCOPY));
    for (int y = 0; y < 3000; y += 7) {
        for (int x = 0; x < 3000; x += 3) {
            const bool inside = x >= 3 && x < 2993 && y >= 1 && y < 2996;
            const std::uint32_t want =
                inside ? Colour(static_cast<int>((x - 3) * 4096LL / 2990), static_cast<int>((y - 1) * 4096LL / 2995))
                       : 0u;
            ASSERT_EQ(BitmapPixel(target, x, y), want) << x << "," << y;
        }
    }

    // A wide unscaled copy between rows that sit differently against cache lines.
    ASSERT_TRUE(BitBlt(target_, 5, 0, 2900, 10, source_, 1, 3, SRCCOPY));
    for (int y = 0; y < 10; ++y) {
        for (int x = 5; x < 2905; ++x) ASSERT_EQ(BitmapPixel(target, x, y), Colour(x - 4, y + 3)) << x << "," << y;
    }

    // Enlarging with repeated rows and columns.
    ASSERT_TRUE(StretchBlt(target_, 1, 0, 2999, 3000, source_, 7, 9, 1000, 1000, SRCCOPY));
    for (int y = 0; y < 3000; y += 11) {
        for (int x = 1; x < 3000; x += 5) {
            const std::uint32_t want =
                Colour(7 + static_cast<int>((x - 1) * 1000LL / 2999), 9 + static_cast<int>(y * 1000LL / 3000));
            ASSERT_EQ(BitmapPixel(target, x, y), want) << x << "," << y;
        }
    }
    SelectObject(source_, oldSource);
    SelectObject(target_, oldTarget);
    DeleteObject(source);
    DeleteObject(target);
}

TEST_F(GdiLargeTest, RunLengthGapsInABigBitmapTakeEntryZero) {
    std::vector<BYTE> info(40 + 256 * 4);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = 40;
    header->biWidth = 1000;
    header->biHeight = 1000;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = BI_RLE8;
    for (int i = 0; i < 256; ++i) {
        info[40 + 4 * static_cast<std::size_t>(i)] = static_cast<BYTE>(i);  // blue = index, green 1, red 2
        info[41 + 4 * static_cast<std::size_t>(i)] = 1;
        info[42 + 4 * static_cast<std::size_t>(i)] = 2;
    }
    // Bottom row: 5 x colour 9, then a delta 10 right and 3 up, an absolute run 1 2 3, end of
    // line, 200 x colour 7, end of bitmap.
    const std::vector<BYTE> bits = {5, 9, 0, 2, 10, 3, 0, 3, 1, 2, 3, 0, 0, 0, 200, 7, 0, 1};
    header->biSizeImage = static_cast<DWORD>(bits.size());
    const HBITMAP bitmap = CreateDIBitmap(screen_, header, CBM_INIT, bits.data(),
                                          reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    ASSERT_NE(bitmap, 0);
    const auto entry = [](int i) { return 0x020100u | static_cast<std::uint32_t>(i); };
    // Expected rows, top-down: 999 is the bottom row of the stream.
    for (int y = 0; y < 1000; y += (y > 990 ? 1 : 37)) {
        for (int x = 0; x < 1000; ++x) {
            std::uint32_t want = entry(0);
            if (y == 999 && x < 5) want = entry(9);
            if (y == 996 && x >= 15 && x < 18) want = entry(x - 14);
            if (y == 995 && x < 200) want = entry(7);
            ASSERT_EQ(BitmapPixel(bitmap, x, y), want) << x << "," << y;
        }
    }
    DeleteObject(bitmap);
}

}  // namespace
