// DibToBitmap and DibStretchDraw checked by their pixels: every pixel of a small target, inside
// and outside the destination, for each depth, compression and colour usage, stretched, shrunk,
// mirrored, clipped and combined by raster operations; and the argument conventions of the draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_pictures.h"
#include "support/platform_fixture.h"

namespace {

using dib_images::Bytes;
using dib_pictures::PackedDibOf;
using dib_pictures::Picture;
using dib_pictures::RleDibOf;
using dib_pictures::TakePicture;
using gdi_test::Canvas;
using platform::testing::Call;

// Draws small DIBs and compares the result with pictures written as text, one string per row from
// the top and one character per pixel. The usual path is to build a packed block from a picture or
// a run-length stream, convert it or draw it onto a canvas filled with a known colour, and read
// the pixels back, so a stray write shows as clearly as a missing one. Where pixels cannot tell,
// as with palettes, extents and refusals, the tests look at the platform's call counts and
// recorded arguments instead.
class DibDrawTest : public PlatformTest {};

// A fresh device context has this stock palette selected, which is why the tests expect it back
// after a draw.
HPALETTE DefaultPalette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

// The whole DIB drawn at its own size onto a grey canvas of its size.
Picture DrawnWhole(PackedDib dib, const Picture& size, HPALETTE palette = 0, UINT usage = DIB_RGB_COLORS) {
    // Only the dimensions of size are used, so it needs at least one row. Pixels that the draw
    // leaves alone stay '-' in the returned picture.
    Canvas canvas(Picture(size.size(), std::string(size[0].size(), '-')));
    // A source of -1 x -1 selects the whole DIB, and a destination of -1 x -1 is a factor of one,
    // not a mirrored pixel.
    EXPECT_EQ(DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, palette, 0, 0, -1, -1, SRCCOPY, usage), TRUE);
    return canvas.picture();
}

// The table holds one colour character per entry, in index order; it is empty at 24 bits, where
// pixels carry their colours themselves.
struct DepthCase {
    const char* name;
    WORD bit_count;
    std::string table;
};

// Each depth holds the same picture: the pixel values differ, the colours do not.
TEST_F(DibDrawTest, EveryDepthConvertsAndDrawsToItsColours) {
    const Picture picture = {"rgb#", "ycm.", "..rb"};
    // The tables are ordered differently on purpose: 'r' is entry 2 at 4 bits and entry 3 at 8
    // bits, so a result that showed indices rather than colours would not match.
    const DepthCase cases[] = {
        {"1 bit", 1, "rb"},
        {"4 bits", 4, "#.rgbycm"},
        {"8 bits", 8, "-.#rgbycm"},
        {"24 bits", 24, ""},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two table entries cannot hold the shared picture, so the 1-bit case has one of its own
        // in red and blue.
        const Picture shown = c.bit_count == 1 ? Picture{"rrbr", "rrbr", "rrrb"} : picture;
        const PackedDib dib = PackedDibOf(c.bit_count, shown, c.table);
        ASSERT_NE(dib, 0);
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        ASSERT_NE(bitmap, 0);
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, 4);
        EXPECT_EQ(info.bmHeight, 3);
        EXPECT_EQ(info.bmPlanes * info.bmBitsPixel, 24) << "the screen's format";
        EXPECT_EQ(TakePicture(bitmap), shown);
        EXPECT_EQ(DrawnWhole(dib, shown), shown);
        GlobalFree(dib);
    }
}

// Run-length bits: both encodings with encoded and absolute runs, and a stream whose delta and
// early end leave pixels undefined. Conversion gives those pixels table entry 0; drawing leaves
// the destination there.
TEST_F(DibDrawTest, RunLengthBitsConvertAndDraw) {
    // Index 0 is 'r', the colour that converted pictures show wherever the stream sets no pixel.
    const std::string table = "rgbcm";
    struct RleCase {
        const char* name;
        WORD bit_count;
        Bytes bits;
        Picture converted;
        Picture drawn;
    };
    // Streams start with the bottom row. In the first, 0, 4 opens an absolute run of 3, 4, 1, 2,
    // giving "cmgb"; 0, 0 ends the row; 2, 0 then 1, 1 and 1, 2 give "rrgb"; and 0, 1 ends the
    // bitmap. In the third, 1, 3 sets one 'c', the delta 0, 2, 2, 0 skips two pixels to the right,
    // and 1, 4 sets 'm', giving "c--m" with the top row untouched.
    const RleCase cases[] = {
        {"RLE8", 8, {0, 4, 3, 4, 1, 2, 0, 0, 2, 0, 1, 1, 1, 2, 0, 1}, {"rrgb", "cmgb"}, {"rrgb", "cmgb"}},
        {"RLE4", 4, {0, 4, 0x34, 0x12, 0, 0, 2, 0x00, 1, 0x10, 1, 0x20, 0, 1}, {"rrgb", "cmgb"}, {"rrgb", "cmgb"}},
        {"RLE8 delta and early end", 8, {1, 3, 0, 2, 2, 0, 1, 4, 0, 1}, {"rrrr", "crrm"}, {"----", "c--m"}},
        {"RLE4 delta and early end", 4, {1, 0x30, 0, 2, 2, 0, 1, 0x40, 0, 1}, {"rrrr", "crrm"}, {"----", "c--m"}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedDib dib = RleDibOf(c.bit_count, 4, 2, table, c.bits);
        EXPECT_EQ(TakePicture(DibToBitmap(dib, 0, DIB_RGB_COLORS)), c.converted);
        // The expected picture also serves as the canvas size, so a '-' in it means that the grey
        // background is still there.
        EXPECT_EQ(DrawnWhole(dib, c.drawn), c.drawn);
        GlobalFree(dib);
    }
}

// A table in palette-index form takes the colours of the palette passed in, and the device
// context's own palette is back afterwards.
TEST_F(DibDrawTest, PaletteIndexTablesTakeThePalettesColours) {
    const PackedDib dib = PackedDibOf(8, {"rgb", "ycm"}, "rgbycm");
    const HPALETTE palette = gdi_test::MakePalette("cmyrgb");
    // After this the table refers to palette entries instead of holding colours. Pixel value 0,
    // once 'r', now shows palette entry 0, 'c', and value 3, once 'y', shows 'r', which turns
    // "rgb" over "ycm" into "cmy" over "rgb".
    ASSERT_EQ(DibRebuildColorTable(dib, palette, DIB_PAL_COLORS), TRUE);
    const Picture expected = {"cmy", "rgb"};

    EXPECT_EQ(TakePicture(DibToBitmap(dib, palette, DIB_PAL_COLORS)), expected);

    Canvas canvas(Picture(2, "---"));
    EXPECT_EQ(DibStretchDraw(canvas.dc(), 0, 0, 3, 2, dib, palette, 0, 0, 3, 2, SRCCOPY, DIB_PAL_COLORS), TRUE);
    EXPECT_EQ(canvas.picture(), expected);
    // SelectPalette returns the palette it replaces, so selecting the default one again reveals
    // what the draw left in the context.
    EXPECT_EQ(SelectPalette(canvas.dc(), DefaultPalette(), FALSE), DefaultPalette()) << "previous palette put back";

    GlobalFree(dib);
    EXPECT_EQ(DeleteObject(palette), TRUE) << "no longer selected anywhere";
}

// The signs carry meaning: two negative destination sizes are whole-number factors, a single
// negative one mirrors, and a source of -1 x -1 is the whole DIB. Other negative source sizes
// mirror.
struct DrawCase {
    const char* name;
    Picture canvas;
    std::int16_t x, y, width, height;
    std::int16_t x_source, y_source, width_source, height_source;
    DWORD rop;
    Picture expected;
};

// Here '#' is white and '.' is black. The halves meet at column 3, so a 3-pixel draw at column 1
// covers two white columns and one black. With SRCINVERT, red and green over white become 'c' and
// 'm', while blue over black stays 'b'.
const Picture kGrey = {"------", "------", "------", "------", "------"};
const Picture kHalves = {"###...", "###...", "###...", "###...", "###..."};

// The 3 x 2 source below onto 6 x 5 canvases. Source rectangles count from the DIB's lower left
// corner; destination pixels take the source pixel whose cell holds their left or top edge.
const DrawCase kDrawCases[] = {
    {"whole at its size",
     kGrey,
     1,
     1,
     -1,
     -1,
     0,
     0,
     -1,
     -1,
     SRCCOPY,
     {"------", "-rgb--", "-ycm--", "------", "------"}},
    {"whole at twice its size",
     kGrey,
     0,
     0,
     -2,
     -2,
     0,
     0,
     -1,
     -1,
     SRCCOPY,
     {"rrggbb", "rrggbb", "yyccmm", "yyccmm", "------"}},
    {"stretched to 5 x 3", kGrey, 0, 1, 5, 3, 0, 0, 3, 2, SRCCOPY, {"------", "rrggb-", "rrggb-", "yyccm-", "------"}},
    {"shrunk to 2 x 1", kGrey, 4, 4, 2, 1, 0, 0, 3, 2, SRCCOPY, {"------", "------", "------", "------", "----rg"}},
    {"part of the source from its lower left",
     kGrey,
     0,
     0,
     2,
     1,
     1,
     0,
     2,
     1,
     SRCCOPY,
     {"cm----", "------", "------", "------", "------"}},
    {"source mirrored both ways",
     kGrey,
     1,
     1,
     3,
     2,
     3,
     2,
     -3,
     -2,
     SRCCOPY,
     {"------", "-mcy--", "-bgr--", "------", "------"}},
    {"one negative destination size mirrors",
     kGrey,
     4,
     1,
     -3,
     2,
     0,
     0,
     3,
     2,
     SRCCOPY,
     {"------", "-bgr--", "-mcy--", "------", "------"}},
    {"clipped at the top left",
     kGrey,
     -1,
     -1,
     -2,
     -2,
     0,
     0,
     -1,
     -1,
     SRCCOPY,
     {"rggbb-", "yccmm-", "yccmm-", "------", "------"}},
    {"clipped at the bottom right",
     kGrey,
     4,
     3,
     -2,
     -2,
     0,
     0,
     -1,
     -1,
     SRCCOPY,
     {"------", "------", "------", "----rr", "----rr"}},
    {"source outside the DIB leaves the destination",
     kGrey,
     0,
     0,
     4,
     1,
     1,
     1,
     4,
     1,
     SRCCOPY,
     {"gb----", "------", "------", "------", "------"}},
    {"SRCINVERT", kHalves, 1, 1, -1, -1, 0, 0, -1, -1, SRCINVERT, {"###...", "#cmb..", "#brm..", "###...", "###..."}},
    {"SRCAND", kHalves, 1, 1, -1, -1, 0, 0, -1, -1, SRCAND, {"###...", "#rg...", "#yc...", "###...", "###..."}},
    {"SRCPAINT", kHalves, 1, 1, -1, -1, 0, 0, -1, -1, SRCPAINT, {"###...", "###b..", "###m..", "###...", "###..."}},
    {"NOTSRCCOPY", kHalves, 1, 1, -1, -1, 0, 0, -1, -1, NOTSRCCOPY, {"###...", "#cmy..", "#brg..", "###...", "###..."}},
    {"DSTINVERT", kHalves, 1, 1, -1, -1, 0, 0, -1, -1, DSTINVERT, {"###...", "#..#..", "#..#..", "###...", "###..."}},
    {"PATCOPY with the white brush",
     kHalves,
     1,
     1,
     -1,
     -1,
     0,
     0,
     -1,
     -1,
     PATCOPY,
     {"###...", "####..", "####..", "###...", "###..."}},
};

// Stretching 3 columns to 5 takes source column x * 3 / 5, rounded down: 0, 0, 1, 1, 2, hence
// "rrggb". Shrinking 3 to 2 takes columns 0 and 1, hence "rg". Since y_source counts from the
// bottom, 0 with a height of 1 selects "ycm" and 1 selects "rgb".
TEST_F(DibDrawTest, StretchDrawPixels) {
    const PackedDib dib = PackedDibOf(8, {"rgb", "ycm"}, "rgbycm");
    // One block serves all the cases, so a draw that changed it would spoil the cases after it.
    for (const DrawCase& c : kDrawCases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.canvas);
        EXPECT_EQ(DibStretchDraw(canvas.dc(), c.x, c.y, c.width, c.height, dib, 0, c.x_source, c.y_source,
                                 c.width_source, c.height_source, c.rop, DIB_RGB_COLORS),
                  TRUE);
        EXPECT_EQ(canvas.picture(), c.expected);
    }
    GlobalFree(dib);
}

TEST_F(DibDrawTest, StretchDrawOnTheScreenClipsAtItsEdges) {
    ASSERT_TRUE(platform::testing::SetScreenSize(6, 5));
    const PackedDib dib = PackedDibOf(4, {"rgb", "ycm"}, "rgbycm");
    const HDC screen = GetDC(0);
    EXPECT_EQ(DibStretchDraw(screen, 2, 1, -1, -1, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS), TRUE);
    // Doubled, the image would reach from column 4 to 9 and from row 3 to 6; only two columns and
    // two rows fit on the 6 x 5 screen, and both show the source's first pixel.
    EXPECT_EQ(DibStretchDraw(screen, 4, 3, -2, -2, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS), TRUE);
    ReleaseDC(0, screen);
    EXPECT_EQ(gdi_test::ScreenPicture(6, 5), (Picture{"......", "..rgb.", "..ycm.", "....rr", "....rr"}));
    GlobalFree(dib);
}

// Without a DIB the rectangle as given, negative sizes included, is filled by the raster
// operation alone, and no palette is selected.
TEST_F(DibDrawTest, NoDibFillsTheRectangleAsGiven) {
    // A real palette is passed so that the zero count of SelectPalette calls below means
    // something; with palette 0 nothing would be selected in any case.
    const HPALETTE palette = gdi_test::MakePalette("rgb");
    Canvas canvas(kGrey);
    // Here -2 x -2 is no factor: the rectangle runs left and up from 4, 3 and covers columns 2 and
    // 3 of rows 1 and 2.
    EXPECT_EQ(DibStretchDraw(canvas.dc(), 4, 3, -2, -2, 0, palette, 0, 0, -1, -1, BLACKNESS, DIB_RGB_COLORS), TRUE);
    EXPECT_EQ(canvas.picture(), (Picture{"------", "--..--", "--..--", "------", "------"}));
    EXPECT_EQ(platform::testing::CallCount(Call::SelectPalette), 0u);
    EXPECT_EQ(DibStretchDraw(0, 0, 0, 1, 1, 0, 0, 0, 0, -1, -1, BLACKNESS, DIB_RGB_COLORS), FALSE)
        << "PatBlt's failure is the result";
    DeleteObject(palette);
}

// The first four sizes go into DibStretchDraw; the last four are those expected to arrive at
// StretchDIBits.
struct ExtentCase {
    const char* name;
    std::int16_t width, height, width_source, height_source;
    int drawn_width, drawn_height, drawn_width_source, drawn_height_source;
};

// The extents StretchDIBits receives for a 192 x 560 DIB.
TEST_F(DibDrawTest, SourceAndFactorConventions) {
    // Factors multiply the source size, so -2 x -3 of 192 x 560 gives 384 x 1680. The result is
    // kept as a signed 16-bit value: 200 * 192 = 38400 becomes 38400 - 65536 = -27136, and 200 *
    // 560 = 112000 becomes 112000 - 131072 = -19072.
    const ExtentCase cases[] = {
        {"source -1 x -1 is the whole DIB", 192, 560, -1, -1, 192, 560, 192, 560},
        {"source -1 x 100 passes unchanged", 192, 560, -1, 100, 192, 560, -1, 100},
        {"factors -2 x -3", -2, -3, -1, -1, 384, 1680, 192, 560},
        {"factors -1 x -1 draw at the source size", -1, -1, -1, -1, 192, 560, 192, 560},
        {"factors -2 x -2 of an explicit source", -2, -2, 10, 20, 20, 40, 10, 20},
        {"destination -2 x 50 passes unchanged", -2, 50, -1, -1, -2, 50, 192, 560},
        {"products keep their low 16 bits", -200, -200, -1, -1, -27136, -19072, 192, 560},
    };
    const PackedDib dib = DibCreateBlank(8, 192, 560);
    ASSERT_NE(dib, 0);
    Canvas canvas(Picture(4, "----"));
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the counts of the previous case, so that the checks below see this draw alone.
        platform::testing::ResetCalls();
        platform::testing::StartRecording();
        // The return value is left unchecked because some of these extents are unusual; what
        // matters here is which arguments are passed on.
        DibStretchDraw(canvas.dc(), 1, 2, c.width, c.height, dib, 0, 3, 4, c.width_source, c.height_source, SRCPAINT,
                       DIB_PAL_COLORS);
        platform::testing::StopRecording();
        const auto calls = platform::testing::RecordedCallsOf(Call::StretchDIBits);
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<std::int64_t>& a = calls[0].args;
        // The first nine arguments are the context, the destination's position and size, and the
        // source's position and size.
        EXPECT_EQ(std::vector<std::int64_t>(a.begin(), a.begin() + 9),
                  (std::vector<std::int64_t>{canvas.dc(), 1, 2, c.drawn_width, c.drawn_height, 3, 4,
                                             c.drawn_width_source, c.drawn_height_source}));
        // Arguments 9 and 10 are the addresses of the bits and of the header. Their distance is
        // the 40-byte header plus 256 entries of four bytes.
        EXPECT_EQ(a[9] - a[10], 40 + 1024) << "bits behind header and table";
        EXPECT_EQ(a[11], DIB_PAL_COLORS);
        EXPECT_EQ(a[12], SRCPAINT);
        EXPECT_EQ(platform::testing::CallCount(Call::SelectPalette), 0u) << "palette 0 selects nothing";
    }
    GlobalFree(dib);
}

// A blank DIB leaves biSizeImage 0: its bits are still the whole image, so it converts and draws.
TEST_F(DibDrawTest, BlankDibsConvertAndDraw) {
    const PackedDib dib = DibCreateBlank(4, 3, 2);
    ASSERT_NE(dib, 0);
    // Both results are black because the blank bits select entry 0 of the default table. The grey
    // canvas turning black shows that the draw did write its pixels.
    EXPECT_EQ(TakePicture(DibToBitmap(dib, 0, DIB_RGB_COLORS)), (Picture{"...", "..."}));
    EXPECT_EQ(DrawnWhole(dib, {"---", "---"}), (Picture{"...", "..."}));
    GlobalFree(dib);
}

// Blocks that do not hold what their headers describe never reach the platform.
TEST_F(DibDrawTest, IncompleteBlocksAreRefused) {
    struct IncompleteCase {
        const char* name;
        Bytes block;
    };
    // Describes two rows of 4 bytes and two colours, so a complete block needs 8 bytes of table
    // and 8 of bits behind the header.
    const Bytes header8 =
        dib_images::InfoHeader({.width = 4, .height = 2, .bitCount = 8, .sizeImage = 8, .clrUsed = 2});
    const Bytes rle = dib_images::InfoHeader(
        {.width = 4, .height = 2, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 64, .clrUsed = 2});
    // With biClrUsed left at 0, an 8-bit header implies 256 colours, or 1024 bytes of table, far
    // more than the 8 bytes its case supplies.
    const Bytes noClrUsed = dib_images::InfoHeader({.width = 4, .height = 2, .bitCount = 8, .sizeImage = 8});
    auto with = [](Bytes bytes, std::size_t extra) {
        bytes.resize(bytes.size() + extra, 0);
        return bytes;
    };
    // Sizes sit right at the limit where they can: 3000 pixels at 24 bits take 9000 bytes a row,
    // so two rows need 18000 and the block has 17999. The last case has all its 32768 * 3 = 98304
    // bytes and is refused for its width alone, one pixel past the signed 16-bit range.
    const IncompleteCase cases[] = {
        {"uncompressed bits one byte short", with(header8, 8 + 7)},
        {"run-length bits shorter than biSizeImage", with(rle, 8 + 16)},
        {"a 256-entry table that the block does not hold", with(noClrUsed, 8)},
        {"a header in the block only in part", Bytes(header8.begin(), header8.begin() + 20)},
        {"a row of 3000 pixels at 24 bits one byte short",
         with(dib_images::InfoHeader({.width = 3000, .height = 2, .bitCount = 24}), 17999)},
        {"a row wider than a bitmap can be",
         with(dib_images::InfoHeader({.width = 32768, .height = 1, .bitCount = 24}), 98304)},
    };
    for (const IncompleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedDib dib = dib_images::BlockOf(c.block);
        Canvas canvas(Picture(2, "----"));
        EXPECT_EQ(DibToBitmap(dib, 0, DIB_RGB_COLORS), 0);
        EXPECT_EQ(DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS), FALSE);
        EXPECT_EQ(canvas.picture(), Picture(2, "----"));
        // These counts are not reset between cases, so they cover all the blocks tried so far.
        EXPECT_EQ(platform::testing::CallCount(Call::CreateDIBitmap), 0u);
        EXPECT_EQ(platform::testing::CallCount(Call::StretchDIBits), 0u);
        GlobalFree(dib);
    }
}

// The missing DIB has to be noticed before the screen's context is fetched, so there is no context
// to release on this path.
TEST_F(DibDrawTest, NoDibConvertsToNothingWithoutTakingTheScreen) {
    EXPECT_EQ(DibToBitmap(0, DefaultPalette(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(platform::testing::CallCount(Call::GetDC), 0u);
}

// Conversion selects the palette into the screen's context as a foreground palette and puts the
// one it replaced back the same way.
TEST_F(DibDrawTest, ConversionPutsTheScreensPaletteBack) {
    const PackedDib dib = PackedDibOf(8, {"rg"}, "rg");
    const HPALETTE palette = gdi_test::MakePalette("rg");
    platform::testing::StartRecording();
    EXPECT_EQ(TakePicture(DibToBitmap(dib, palette, DIB_RGB_COLORS)), (Picture{"rg"}));
    platform::testing::StopRecording();
    const auto selections = platform::testing::RecordedCallsOf(Call::SelectPalette);
    ASSERT_EQ(selections.size(), 2u);
    // The context is not known beforehand; taking it from the first call and expecting it in the
    // second proves that the palette went back into the same context. FALSE as the last argument
    // asks for a foreground palette.
    const std::int64_t dc = selections[0].args[0];
    EXPECT_EQ(selections[0].args, (std::vector<std::int64_t>{dc, palette, FALSE}));
    EXPECT_EQ(selections[1].args, (std::vector<std::int64_t>{dc, DefaultPalette(), FALSE}));
    GlobalFree(dib);
    // Deletion comes last, once the conversion has put the earlier palette back.
    EXPECT_EQ(DeleteObject(palette), TRUE);
}

}  // namespace
