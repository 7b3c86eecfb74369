// GetDIBits captures: a capture that follows a size query shows every change made in between,
// and colours map to the nearest palette entry however many distinct colours the bitmap has.
#include <functional>
#include <limits>

#include "support/gdi_test_support.h"

namespace {

using gdi_test::Canvas;
using gdi_test::Dib;
using gdi_test::Picture;

class GdiCapture : public PlatformTest {};

constexpr std::size_t kRoom = 4096;  // bytes for the bits of any capture here

// A run-length capture's info block, asking for `room` bytes of bits.
Dib RleHeader(WORD bitCount, std::size_t room) {
    const DWORD compression = bitCount == 8 ? BI_RLE8 : BI_RLE4;
    Dib dib = gdi_test::MakeDibHeader(1, 1, bitCount, compression, std::size_t{4} << bitCount);
    dib.header().biSizeImage = static_cast<DWORD>(room);
    dib.bits.assign(room, 0xEE);
    return dib;
}

Picture Decoded(Dib dib) {
    dib.bits.resize(dib.header().biSizeImage);
    const HDC screen = GetDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    const Picture picture = gdi_test::PictureOf(bitmap);
    DeleteObject(bitmap);
    return picture;
}

void Paint(HDC dc, char colour, int x, int y, int width, int height) {
    const HBRUSH brush = CreateSolidBrush(gdi_test::ColorrefOf(gdi_test::ColourOf(colour)));
    const HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATCOPY);
    SelectObject(dc, previous);
    DeleteObject(brush);
}

// What happens between the query and the capture, on the canvas whose bitmap is captured; it may
// also change the bit count asked for.
struct BetweenCase {
    const char* name;
    std::function<void(Canvas& canvas, WORD& bitCount)> change;
    Picture expected;
};

// The query does the whole run-length capture and keeps it for the capture that follows; that
// capture must not take it once the pixels, the palette or the format asked for have changed.
TEST_F(GdiCapture, ACaptureAfterASizeQueryShowsWhatChangedInBetween) {
    const Picture original = {"rrrrgggg", "rgrgrgrg", "bbbyyy.."};
    const HPALETTE palette = gdi_test::MakePalette("rgby.#");
    const HPALETTE reversed = gdi_test::MakePalette("#.ybgr");
    const BetweenCase cases[] = {
        {"nothing", [](Canvas&, WORD&) {}, original},
        {"drawing into the bitmap",
         [](Canvas& canvas, WORD&) { Paint(canvas.dc(), 'y', 0, 0, 4, 2); },
         {"yyyygggg", "yyyyrgrg", "bbbyyy.."}},
        {"another palette", [&](Canvas& canvas, WORD&) { SelectPalette(canvas.dc(), reversed, FALSE); }, original},
        {"another bit count", [](Canvas&, WORD& bitCount) { bitCount = 4; }, original},
    };
    for (const BetweenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(original);
        const HPALETTE previous = SelectPalette(canvas.dc(), palette, FALSE);
        Dib query = RleHeader(8, 0);
        ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, nullptr, query.as_info(), DIB_RGB_COLORS), 3);
        ASSERT_GT(query.header().biSizeImage, 0u);

        WORD bitCount = 8;
        c.change(canvas, bitCount);
        Dib capture = RleHeader(bitCount, kRoom);
        ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, capture.bits.data(), capture.as_info(), DIB_RGB_COLORS),
                  3);
        EXPECT_EQ(Decoded(capture), c.expected);
        SelectPalette(canvas.dc(), previous, FALSE);
    }
    DeleteObject(palette);
    DeleteObject(reversed);
}

// A query's capture goes with its bitmap: a bitmap made after that one is deleted, whatever
// handle it gets, is captured from its own pixels.
TEST_F(GdiCapture, ACaptureOfANewBitmapAfterAQueryOfADeletedOneShowsTheNewPixels) {
    const HPALETTE palette = gdi_test::MakePalette("rgby.#");
    const HDC dc = CreateCompatibleDC(0);
    const HPALETTE previous = SelectPalette(dc, palette, FALSE);
    const HBITMAP deleted = gdi_test::MakeBitmap({"rrrrgggg", "bbbbyyyy"});
    Dib query = RleHeader(8, 0);
    ASSERT_EQ(GetDIBits(dc, deleted, 0, 2, nullptr, query.as_info(), DIB_RGB_COLORS), 2);
    DeleteObject(deleted);

    const Picture replacement = {"gggg....", "#y#y#y#y"};
    const HBITMAP bitmap = gdi_test::MakeBitmap(replacement);
    Dib capture = RleHeader(8, kRoom);
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, 2, capture.bits.data(), capture.as_info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(Decoded(capture), replacement);

    DeleteObject(bitmap);
    SelectPalette(dc, previous, FALSE);
    DeleteDC(dc);
    DeleteObject(palette);
}

// 4096 distinct colours, more than the table of colours seen starts with room for, against a
// palette that holds one colour twice: every pixel takes the nearest entry, the lower on a tie.
TEST_F(GdiCapture, EveryColourOfAManyColouredBitmapTakesTheNearestEntry) {
    constexpr int kSide = 64;
    const std::string names = "rgby.#-cmor";
    const HPALETTE palette = gdi_test::MakePalette(names);
    const std::size_t stride = (kSide * 24 + 15) / 16 * 2;
    std::vector<BYTE> pixels(stride * kSide);
    auto colourAt = [](int x, int y) {
        return static_cast<std::uint32_t>((x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4));
    };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t colour = colourAt(x, y);
            BYTE* pixel = pixels.data() + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x);
            pixel[0] = static_cast<BYTE>(colour);
            pixel[1] = static_cast<BYTE>(colour >> 8);
            pixel[2] = static_cast<BYTE>(colour >> 16);
        }
    }
    const HBITMAP bitmap = CreateBitmap(kSide, kSide, 1, 24, pixels.data());
    const HDC dc = CreateCompatibleDC(0);
    const HPALETTE previous = SelectPalette(dc, palette, FALSE);
    Dib dib = gdi_test::MakeDibHeader(1, 1, 8, BI_RGB, 4 * 256);
    dib.bits.assign(kSide * kSide, 0xEE);
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, kSide, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS), kSide);

    auto nearest = [&](std::uint32_t colour) {
        std::size_t best = 0;
        long bestDistance = std::numeric_limits<long>::max();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint32_t entry = gdi_test::ColourOf(names[i]);
            long distance = 0;
            for (unsigned shift = 0; shift < 24; shift += 8) {
                const long d = static_cast<long>((colour >> shift) & 0xFF) - static_cast<long>((entry >> shift) & 0xFF);
                distance += d * d;
            }
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    };
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Scan lines run bottom-up.
            const BYTE value = dib.bits[static_cast<std::size_t>(kSide - 1 - y) * kSide + static_cast<std::size_t>(x)];
            if (value != nearest(colourAt(x, y)) && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    }
    EXPECT_EQ(wrong, 0);

    SelectPalette(dc, previous, FALSE);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(palette);
}

}  // namespace
