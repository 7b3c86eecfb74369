// Blits checked pixel by pixel: stretching, mirroring, clipping, raster operations, monochrome
// targets and the screen.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/gdi_test_support.h"

using gdi_test::Canvas;
using gdi_test::Picture;

namespace {

// Draws with BitBlt, StretchBlt and PatBlt into small bitmaps or a shrunken screen and compares
// the result with pictures written as rows of letters, one letter a pixel. A test sets up a Canvas
// or a memory context, selects the source, brush or bitmap it needs, blits, and reads the pixels
// back from the bitmap or the screen. Where a test selects objects of its own, it puts the
// previous ones back before deleting them, as GDI requires.
class GdiBlit : public PlatformTest {};

// Turns a DIB into a device bitmap: CBM_INIT has the bits decoded through the DIB's colour table
// while the bitmap is made. The screen context serves that one call and is released at once; the
// bitmap is the caller's to delete.
HBITMAP BitmapOf(const gdi_test::Dib& dib) {
    const HDC screen = GetDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// Six different colours, so a pixel that lands in the wrong column or row, or is mirrored the
// wrong way, changes the picture.
const Picture kSource = {
    "rgb",
    "yc#",
};

TEST_F(GdiBlit, StretchBltPlacesEveryPixel) {
    struct Case {
        const char* name;
        int x, y, width, height;
        int xSource, ySource, widthSource, heightSource;
        Picture expected;
    };
    // A dash in an expected picture is a pixel the blit left alone. Destination column x takes
    // source column x * 3 / 5 in the uneven stretch, rounded down: 0, 0, 1, 1, 2 gives "rrggb".
    // Clipping does not restart that mapping: with x = -2 and width 6, the first visible column is
    // offset 2, which takes source column 2 * 3 / 6 = 1, so the row reads "ggbb".
    const Case cases[] = {
        {"copy", 1, 1, 3, 2, 0, 0, 3, 2, {"------", "-rgb--", "-yc#--", "------"}},
        {"part of the source", 0, 0, 2, 1, 1, 1, 2, 1, {"c#----", "------", "------", "------"}},
        {"stretch up", 0, 0, 6, 4, 0, 0, 3, 2, {"rrggbb", "rrggbb", "yycc##", "yycc##"}},
        // Shrinking keeps the source pixel under each destination pixel's left (top) edge and
        // drops the rest: b and the bottom row go.
        {"stretch down", 0, 0, 2, 1, 0, 0, 3, 2, {"rg----", "------", "------", "------"}},
        {"stretch up unevenly", 0, 0, 5, 3, 0, 0, 3, 2, {"rrggb-", "rrggb-", "yycc#-", "------"}},
        {"mirrored source", 0, 0, 3, 2, 3, 0, -3, 2, {"bgr---", "#cy---", "------", "------"}},
        // A negative extent reaches back from the origin: 2, -3 covers columns -1 .. 1.
        {"mirrored source off its edge", 0, 0, 3, 2, 2, 0, -3, 2, {"gr----", "cy----", "------", "------"}},
        {"mirrored source both ways", 0, 0, 3, 2, 3, 2, -3, -2, {"#cy---", "bgr---", "------", "------"}},
        {"mirrored destination", 3, 0, -3, 2, 0, 0, 3, 2, {"bgr---", "#cy---", "------", "------"}},
        {"mirrored twice", 3, 2, -3, -2, 3, 2, -3, -2, {"rgb---", "yc#---", "------", "------"}},
        {"mirrored and stretched", 6, 0, -6, 2, 0, 0, 3, 2, {"bbggrr", "##ccyy", "------", "------"}},
        {"clipped left and top", -1, -1, 3, 2, 0, 0, 3, 2, {"c#----", "------", "------", "------"}},
        {"clipped right and bottom", 4, 3, 3, 2, 0, 0, 3, 2, {"------", "------", "------", "----rg"}},
        {"clipped while stretching", -2, 0, 6, 2, 0, 0, 3, 2, {"ggbb--", "cc##--", "------", "------"}},
        {"outside the destination", 6, 0, 3, 2, 0, 0, 3, 2, {"------", "------", "------", "------"}},
        // Source pixels beyond the source bitmap leave their destination pixels alone.
        {"source partly outside", 0, 0, 3, 3, 1, 0, 3, 3, {"gb----", "c#----", "------", "------"}},
        {"empty source", 0, 0, 3, 2, 0, 0, 0, 2, {"------", "------", "------", "------"}},
    };
    const HBITMAP source = gdi_test::MakeBitmap(kSource);
    const HDC sourceDc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(sourceDc, source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh target for each case, so that the dashes show what this blit left alone and
        // nothing stays from the case before.
        Canvas target({"------", "------", "------", "------"});
        // Success does not mean that anything was drawn: an empty source and a destination wholly
        // outside the bitmap return TRUE as well, and only the picture tells them apart.
        EXPECT_TRUE(StretchBlt(target.dc(), c.x, c.y, c.width, c.height, sourceDc, c.xSource, c.ySource, c.widthSource,
                               c.heightSource, SRCCOPY));
        EXPECT_EQ(target.picture(), c.expected);
    }
    SelectObject(sourceDc, previous);
    DeleteDC(sourceDc);
    DeleteObject(source);
}

// Source and destination share pixels here. Moving right by one, a plain left-to-right copy would
// read pixels it had just written and smear the first one into "rrrrr-"; the expected row is
// "rrgby-". The second blit goes the other way, up and to the left, from the row that the first
// one produced.
TEST_F(GdiBlit, BitBltWithinOneBitmapHandlesOverlap) {
    Canvas canvas({"rgby--", "cm#o--"});
    EXPECT_TRUE(BitBlt(canvas.dc(), 1, 0, 4, 2, canvas.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(canvas.picture(), (Picture{"rrgby-", "ccm#o-"}));
    EXPECT_TRUE(BitBlt(canvas.dc(), 0, 0, 5, 1, canvas.dc(), 1, 1, SRCCOPY));
    EXPECT_EQ(canvas.picture(), (Picture{"cm#o--", "ccm#o-"}));
}

// Every raster operation takes the brush as pattern, the source and the destination.
TEST_F(GdiBlit, RasterOperationsCombinePatternSourceAndDestination) {
    constexpr std::uint32_t kPattern = 0x00F0F0;  // brush colour
    // Column x pairs kSourceColours[x] with kDestinationColours[x], so one four-pixel blit tries
    // four combinations. In the last column SRCAND gives 0x123456 & 0xABCDEF = 0x020446.
    const std::uint32_t kSourceColours[] = {0x000000, 0xFFFFFF, 0xFF00FF, 0x123456};
    const std::uint32_t kDestinationColours[] = {0xFFFFFF, 0x000000, 0x0F0F0F, 0xABCDEF};
    struct Case {
        const char* name;
        DWORD rop;
        // The colour that the operation should leave, worked out on whole 32-bit values from
        // pattern, source and destination; the unused top byte is masked off at the comparison.
        std::uint32_t (*expected)(std::uint32_t p, std::uint32_t s, std::uint32_t d);
    };
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return s; }},
        {"SRCPAINT", SRCPAINT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s | d; }},
        {"SRCAND", SRCAND, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & d; }},
        {"SRCINVERT", SRCINVERT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & ~d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return ~s; }},
        {"NOTSRCERASE", NOTSRCERASE, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return ~(s | d); }},
        {"MERGECOPY", MERGECOPY, [](std::uint32_t p, std::uint32_t s, std::uint32_t) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return ~s | d; }},
        {"PATCOPY", PATCOPY, [](std::uint32_t p, std::uint32_t, std::uint32_t) { return p; }},
        {"PATPAINT", PATPAINT, [](std::uint32_t p, std::uint32_t s, std::uint32_t d) { return p | ~s | d; }},
        {"PATINVERT", PATINVERT, [](std::uint32_t p, std::uint32_t, std::uint32_t d) { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [](std::uint32_t, std::uint32_t, std::uint32_t d) { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](std::uint32_t, std::uint32_t, std::uint32_t) { return ~0u; }},
    };
    const HBRUSH brush = CreateSolidBrush(gdi_test::ColorrefOf(kPattern));
    const HDC source = CreateCompatibleDC(0);
    const HDC target = CreateCompatibleDC(0);
    const HBITMAP sourceBitmap = CreateBitmap(4, 1, 1, 24, nullptr);
    const HBITMAP targetBitmap = CreateBitmap(4, 1, 1, 24, nullptr);
    const HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
    const HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
    const HGDIOBJ oldBrush = SelectObject(target, brush);
    // Sets a single pixel. It puts the context's previous brush back, which matters for the
    // target: the pattern brush must be selected again when the BitBlt under test runs.
    const auto paint = [](HDC dc, std::uint32_t colour, int x) {
        const HBRUSH fill = CreateSolidBrush(gdi_test::ColorrefOf(colour));
        const HGDIOBJ old = SelectObject(dc, fill);
        PatBlt(dc, x, 0, 1, 1, PATCOPY);
        SelectObject(dc, old);
        DeleteObject(fill);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int x = 0; x < 4; ++x) {
            paint(source, kSourceColours[x], x);
            // The operation before has overwritten the target, so its starting colours must be
            // painted again.
            paint(target, kDestinationColours[x], x);
        }
        EXPECT_TRUE(BitBlt(target, 0, 0, 4, 1, source, 0, 0, c.rop));
        for (int x = 0; x < 4; ++x) {
            // The complement also sets the top byte, which a 24-bit pixel does not have:
            // NOTSRCCOPY of 0x000000 is 0xFFFFFFFF before the mask and 0xFFFFFF after it.
            const std::uint32_t expected = c.expected(kPattern, kSourceColours[x], kDestinationColours[x]) & 0xFFFFFF;
            EXPECT_EQ(platform::testing::BitmapPixel(targetBitmap, x, 0), expected) << "pixel " << x;
        }
    }
    SelectObject(target, oldBrush);
    SelectObject(target, oldTarget);
    SelectObject(source, oldSource);
    DeleteDC(source);
    DeleteDC(target);
    for (HGDIOBJ object : {HGDIOBJ{brush}, HGDIOBJ{sourceBitmap}, HGDIOBJ{targetBitmap}}) DeleteObject(object);
}

TEST_F(GdiBlit, PatBltFillsTheScreenWithTheSelectedBrush) {
    // A screen of 6 by 4 pixels lets the whole of it be compared as a picture; the usual 1024 by
    // 768 is set again at the end.
    ASSERT_TRUE(platform::testing::SetScreenSize(6, 4));
    const HDC screen = GetDC(0);
    EXPECT_TRUE(PatBlt(screen, 0, 0, 6, 4, BLACKNESS));
    // Keeps the brush the context came with. The later selections drop their return values, as
    // this is the one to put back before the red brush is deleted.
    const HGDIOBJ old = SelectObject(screen, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(PatBlt(screen, 4, -1, 5, 3, PATCOPY));  // runs off the top and the right
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(screen, red);
    EXPECT_TRUE(PatBlt(screen, 3, 3, -3, -2, PATCOPY));  // negative sizes reach back from (3, 3)
    // Inverts columns 2 to 4 with red: black turns red, red turns black and white turns cyan. Row
    // 1 was "rrr.##" and becomes "rr.rc#".
    EXPECT_TRUE(PatBlt(screen, 2, 0, 3, 4, PATINVERT));
    EXPECT_EQ(gdi_test::ScreenPicture(6, 4), (Picture{"..rrc#", "rr.rc#", "rr.rr.", "..rrr."}));
    // Inverts the bottom row whatever brush is selected: "..rrr." becomes "##ccc#".
    EXPECT_TRUE(PatBlt(screen, 0, 3, 6, 1, DSTINVERT));
    EXPECT_EQ(gdi_test::ScreenPicture(6, 4), (Picture{"..rrc#", "rr.rc#", "rr.rr.", "##ccc#"}));
    SelectObject(screen, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(PatBlt(screen, 0, 0, 6, 4, PATCOPY)) << "a hollow brush draws nothing";
    EXPECT_EQ(gdi_test::ScreenPicture(6, 4), (Picture{"..rrc#", "rr.rc#", "rr.rr.", "##ccc#"}));
    EXPECT_FALSE(PatBlt(screen, 0, 0, 1, 1, SRCCOPY)) << "PatBlt has no source";
    SelectObject(screen, old);
    DeleteObject(red);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    ASSERT_TRUE(platform::testing::SetScreenSize(1024, 768));
}

TEST_F(GdiBlit, MonochromeTargetsKeepWhiteAsOneAndEverythingElseAsZero) {
    Canvas colour({"#r-.#"});
    Canvas mono({"#####", "....."}, true);
    EXPECT_TRUE(BitBlt(mono.dc(), 0, 0, 5, 1, colour.dc(), 0, 0, SRCCOPY));
    // Red gives 1 here, although its inverse, cyan, is not white: the source is reduced to bits
    // first and the operation is applied to those bits.
    EXPECT_TRUE(BitBlt(mono.dc(), 0, 1, 5, 1, colour.dc(), 0, 0, NOTSRCCOPY));
    EXPECT_EQ(mono.picture(), (Picture{"#...#", ".###."}));
    // Back to colour: 0 is black, 1 is white.
    EXPECT_TRUE(StretchBlt(colour.dc(), 0, 0, 5, 1, mono.dc(), 0, 1, 5, 1, SRCCOPY));
    EXPECT_EQ(colour.picture(), (Picture{".###."}));
    // A brush that is not white draws zeros; DSTINVERT flips bits.
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HGDIOBJ old = SelectObject(mono.dc(), red);
    // Zeros columns 0 and 1 of both rows, leaving "....#" and "..##.". The inversion that follows
    // touches columns 1 to 4 of the top row only, giving ".###.".
    EXPECT_TRUE(PatBlt(mono.dc(), 0, 0, 2, 2, PATCOPY));
    EXPECT_TRUE(PatBlt(mono.dc(), 1, 0, 4, 1, DSTINVERT));
    EXPECT_EQ(mono.picture(), (Picture{".###.", "..##."}));
    SelectObject(mono.dc(), old);
    DeleteObject(red);
}

// A new bitmap is black, and a fill that keeps black pixels black leaves its memory alone: every
// fill must still give what it gives on any black bitmap, and a bitmap that has been drawn on, or
// holds a DIB's pixel values, must be filled for real. Small bitmaps come from the heap, large
// ones straight from the kernel.
TEST_F(GdiBlit, FillsOfNewBitmapsGiveWhatTheyGiveOnAnyBlackBitmap) {
    // Fills the two top rows only, which is the full height of the small bitmaps but not of the
    // large one. The brush is made for the call and deselected before it is deleted.
    const auto fill = [](HDC dc, DWORD rop, COLORREF colour, int x, int width) {
        const HBRUSH brush = CreateSolidBrush(colour);
        const HGDIOBJ old = SelectObject(dc, brush);
        EXPECT_TRUE(PatBlt(dc, x, 0, width, 2, rop));
        SelectObject(dc, old);
        DeleteObject(brush);
    };
    // A run-length DIB of two rows "rgb#g", each one absolute run.
    gdi_test::Dib dib = gdi_test::MakeDibHeader(5, 2, 8, BI_RLE8, 4 * 4);
    for (std::size_t i = 0; i < 4; ++i) gdi_test::SetQuad(dib, i, gdi_test::ColourOf("rgb#"[i]));
    // Each row starts with 0, 5, an absolute run of five indexes: 0, 1, 2, 3, 1 reads "rgb#g". A
    // zero pads the odd run to an even length, then 0, 0 ends the line and 0, 1 ends the bitmap.
    dib.bits = {0, 5, 0, 1, 2, 3, 1, 0, 0, 0, 0, 5, 0, 1, 2, 3, 1, 0, 0, 1};
    // The compressed size cannot be worked out from width and height, so it is taken from the
    // data, 20 bytes here, and must be set after the bits are.
    dib.header().biSizeImage = static_cast<DWORD>(dib.bits.size());
    // An 8-bit DIB is taken to have 256 colours unless this says otherwise; the table here holds
    // four.
    dib.header().biClrUsed = 4;
    struct Case {
        const char* name;
        // A std::function rather than a plain function pointer, because the last case's lambda
        // captures the DIB.
        std::function<HBITMAP()> make;
        DWORD rop;
        COLORREF brush;
        int x, width;
        Picture expected;
    };
    // These are functions and not ready bitmaps, so that each case fills one that no other case
    // has touched.
    const auto blank = [] { return CreateBitmap(5, 2, 1, 24, nullptr); };
    const auto blankMonochrome = [] { return CreateBitmap(5, 2, 1, 1, nullptr); };
    const auto drawn = [] { return gdi_test::MakeBitmap({"rgb#r", "#bgr."}); };
    // Brushes that the operation should ignore are given a telling colour: BLACKNESS gets red and
    // WHITENESS gets black. The partial fills also show that neighbours survive, as "rgb#r" filled
    // black over columns 1 to 3 becomes "r...r".
    const Case cases[] = {
        {"black over new", blank, PATCOPY, RGB(0, 0, 0), 0, 5, {".....", "....."}},
        {"BLACKNESS over new", blank, BLACKNESS, RGB(255, 0, 0), 1, 3, {".....", "....."}},
        {"colour over new", blank, PATCOPY, RGB(255, 0, 0), 1, 3, {".rrr.", ".rrr."}},
        {"WHITENESS over new", blank, WHITENESS, RGB(0, 0, 0), 0, 2, {"##...", "##..."}},
        {"DSTINVERT over new", blank, DSTINVERT, RGB(0, 0, 0), 3, 2, {"...##", "...##"}},
        {"PATINVERT over new", blank, PATINVERT, RGB(0, 255, 0), 0, 1, {"g....", "g...."}},
        {"black over new monochrome", blankMonochrome, PATCOPY, RGB(0, 0, 0), 0, 5, {".....", "....."}},
        {"WHITENESS over new monochrome", blankMonochrome, WHITENESS, RGB(0, 0, 0), 1, 2, {".##..", ".##.."}},
        {"black over drawn", drawn, PATCOPY, RGB(0, 0, 0), 1, 3, {"r...r", "#...."}},
        {"black over a DIB's values", [&] { return BitmapOf(dib); }, PATCOPY, RGB(0, 0, 0), 0, 2, {"..b#g", "..b#g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HBITMAP bitmap = c.make();
        ASSERT_NE(bitmap, 0);
        const HDC dc = CreateCompatibleDC(0);
        const HGDIOBJ previous = SelectObject(dc, bitmap);
        fill(dc, c.rop, c.brush, c.x, c.width);
        EXPECT_EQ(gdi_test::PictureOf(bitmap), c.expected);
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Large enough to come from the kernel: black over it, a colour over one column, black again.
    const HBITMAP large = CreateBitmap(1200, 600, 1, 24, nullptr);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, large);
    fill(dc, PATCOPY, RGB(0, 0, 0), 0, 1200);
    // Drawing blue in the last column means that the bitmap is no longer all black, so the black
    // fill after it has to write those pixels.
    fill(dc, PATCOPY, RGB(0, 0, 255), 1199, 1);
    fill(dc, PATCOPY, RGB(0, 0, 0), 1199, 1);
    // The corners of the filled area, among them the column that was blue, and one pixel in the
    // bottom row, which none of the fills reached and which must still read as black.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1199, 0}, std::pair{1199, 1}, std::pair{600, 599}}) {
        EXPECT_EQ(platform::testing::BitmapPixel(large, x, y), 0x000000u) << x << "," << y;
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(large);
}

TEST_F(GdiBlit, BlitsNeedValidContexts) {
    Canvas canvas({"--"});
    // Its handle is passed below where a device context belongs: a valid handle of the wrong kind
    // has to be refused, just as a null one is.
    const HBITMAP bitmap = gdi_test::MakeBitmap({"r"});
    EXPECT_FALSE(BitBlt(canvas.dc(), 0, 0, 1, 1, 0, 0, 0, SRCCOPY)) << "no source for a source operation";
    EXPECT_FALSE(BitBlt(bitmap, 0, 0, 1, 1, canvas.dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(canvas.dc(), 0, 0, 1, 1, bitmap, 0, 0, 1, 1, SRCCOPY));
    EXPECT_FALSE(PatBlt(0, 0, 0, 1, 1, PATCOPY));
    // Operations without a source need none.
    EXPECT_TRUE(BitBlt(canvas.dc(), 0, 0, 1, 1, 0, 0, 0, WHITENESS));
    // Only the first pixel is white, so the refused calls above have drawn nothing and WHITENESS
    // kept to its one pixel.
    EXPECT_EQ(canvas.picture(), (Picture{"#-"}));
    // Makes the next StretchBlt fail. The number is taken from the current count, so it holds
    // however many calls were counted before.
    platform::testing::FailCall(platform::testing::Call::StretchBlt,
                                platform::testing::CallCount(platform::testing::Call::StretchBlt) + 1);
    EXPECT_FALSE(StretchBlt(canvas.dc(), 0, 0, 2, 1, canvas.dc(), 0, 0, 1, 1, SRCCOPY));
    // Had the call gone through, the white pixel would have been stretched over both columns as
    // "##"; a failed call must leave the target as it was.
    EXPECT_EQ(canvas.picture(), (Picture{"#-"}));
    DeleteObject(bitmap);
}

}  // namespace
