// DIB conversion checked pixel by pixel: CreateDIBitmap and StretchDIBits at every depth and
// colour usage, GetDIBits captures decoded back, and the formats that are refused.
#include <gtest/gtest.h>

#include <string>

#include "support/dib_rows.h"
#include "support/gdi_test_support.h"

using gdi_test::Canvas;
using gdi_test::Dib;
using gdi_test::Picture;
using platform::testing::Call;

namespace {

// Builds small DIBs from pictures written as strings, passes them through the GDI calls and
// compares the result with another picture, one character a pixel. MakeDib supplies most of the
// input; CreateDIBitmap and StretchDIBits turn it into pixels that PictureOf or a Canvas reads
// back. In the other direction Capture runs GetDIBits twice, once for the size and once for the
// bits, and Decode feeds its DIB to CreateDIBitmap. Where a palette is used it must be selected
// during the call that reads it, and the previous one is put back before it is deleted. The last
// tests cover refused formats and calls forced to fail.
class GdiDib : public PlatformTest {};

// Takes lower-case digits only and checks nothing: '6' gives 6 and 'a' gives 10. A digit must also
// fit the depth it is packed at, or its high bits would spill into the neighbouring pixel.
int ValueOf(char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; }

// An uncompressed DIB whose pixels are the hexadecimal digits of `indices` (top row first) or,
// at 24 bits, the colours of a picture. With DIB_PAL_COLORS the table holds the indices
// n-1 .. 0, for a palette of the table's colours in reverse order.
Dib MakeDib(WORD bitCount, const Picture& pixels, const std::string& table, UINT usage) {
    const int width = static_cast<int>(pixels[0].size());
    const int height = static_cast<int>(pixels.size());
    const std::size_t entries = table.size();
    Dib dib = gdi_test::MakeDibHeader(width, height, bitCount, BI_RGB, 4 * entries);
    // The table may be shorter than the depth allows, and this count tells the reader where it
    // ends. Five colours at 4 bits leave values 5 to 15 without an entry; at 24 bits the table is
    // empty and the count is 0.
    dib.header().biClrUsed = static_cast<DWORD>(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        if (usage == DIB_PAL_COLORS) {
            // The reversal here and the reversed palette cancel out. For the table "rgbyc" the
            // palette is "cybgr", so value 0 finds index 4, which is r again, and both usages
            // share one expected picture.
            const WORD index = static_cast<WORD>(entries - 1 - i);
            // Palette indices are 2-byte WORDs where colours are 4-byte quads, so they fill only
            // the first half of the space reserved for the table.
            std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER) + 2 * i, &index, sizeof index);
        } else {
            gdi_test::SetQuad(dib, i, gdi_test::ColourOf(table[i]));
        }
    }
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
    // Zeroed for two reasons: the packing below ORs its values in, and the padding at the end of
    // each row is not written afterwards.
    dib.bits.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // A positive height means bottom-up storage, so picture row 0 goes last: with two rows, y
        // = 0 is written at one stride and y = 1 at offset 0.
        BYTE* row = dib.bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const char pixel = pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (bitCount == 24) {
                const std::uint32_t colour = gdi_test::ColourOf(pixel);
                // A 24-bit pixel is stored blue, green, red, so the low byte of 0xRRGGBB comes
                // first.
                row[3 * x] = static_cast<BYTE>(colour);
                row[3 * x + 1] = static_cast<BYTE>(colour >> 8);
                row[3 * x + 2] = static_cast<BYTE>(colour >> 16);
                continue;
            }
            const int value = ValueOf(pixel);
            const int bit = x * bitCount;
            // The leftmost pixel takes the highest bits of a byte. At 4 bits x = 0 shifts by 4 and
            // x = 1 by 0; at 1 bit x = 2 shifts by 5; at 8 bits the shift is 0 and each pixel has
            // its own byte.
            row[bit / 8] = static_cast<BYTE>(row[bit / 8] | (value << (8 - bitCount - bit % 8)));
        }
    }
    return dib;
}

// One image at one depth: `pixels` holds digits, or colours at 24 bits, `table` the colour of each
// value in order, and `expected` the colours that must come out under both usages. In the 8-bit
// case "3a6" becomes "y.#": 3 is y, 10 lies past the seven entries and is black, 6 is white.
struct DepthCase {
    WORD bit_count;
    Picture pixels;
    std::string table;
    Picture expected;
};

// Values beyond a colour table are black.
const DepthCase kDepthCases[] = {
    {1, {"010", "110"}, "r#", {"r#r", "##r"}},
    {4, {"012", "345"}, "rgbyc", {"rgb", "yc."}},
    {8, {"012", "3a6"}, "rgbycm#", {"rgb", "y.#"}},
    {24, {"rgb", "yc#"}, "", {"rgb", "yc#"}},
};

// Gives the palette that undoes the descending indices MakeDib writes for DIB_PAL_COLORS.
std::string Reversed(std::string text) { return {text.rbegin(), text.rend()}; }

TEST_F(GdiDib, CreateDIBitmapMapsEveryDepthAndUsage) {
    for (const DepthCase& c : kDepthCases) {
        for (const UINT usage : {DIB_RGB_COLORS, DIB_PAL_COLORS}) {
            SCOPED_TRACE(testing::Message() << c.bit_count << " bits, usage " << usage);
            const Dib dib = MakeDib(c.bit_count, c.pixels, c.table, usage);
            const HDC screen = GetDC(0);
            // The palette is selected for DIB_RGB_COLORS too, where its reversed order would show
            // up as wrong colours if the table were looked up through it. The 24-bit case has no
            // table and gets a single black entry.
            const HPALETTE palette = gdi_test::MakePalette(c.table.empty() ? "." : Reversed(c.table));
            const HPALETTE previous = SelectPalette(screen, palette, FALSE);
            RealizePalette(screen);
            const HBITMAP bitmap =
                CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), usage);
            // Putting the previous palette back releases this one from the context, so that it can
            // be deleted below.
            SelectPalette(screen, previous, FALSE);
            ASSERT_NE(bitmap, 0);
            EXPECT_EQ(gdi_test::PictureOf(bitmap), c.expected);
            DeleteObject(bitmap);
            DeleteObject(palette);
            ReleaseDC(0, screen);
        }
    }
}

TEST_F(GdiDib, PaletteIndicesBeyondThePaletteAreBlack) {
    // The colour table made here is only a placeholder: its first six bytes are overwritten with
    // three palette indices, and the DIB is then read with DIB_PAL_COLORS.
    Dib dib = MakeDib(8, {"012"}, "rgb", DIB_RGB_COLORS);
    // With the palette "rg", index 1 gives g, index 0 gives r, and index 7 has no entry, hence
    // "gr.".
    const WORD indices[3] = {1, 0, 7};
    std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER), indices, sizeof indices);
    const HDC screen = GetDC(0);
    const HPALETTE palette = gdi_test::MakePalette("rg");
    const HPALETTE previous = SelectPalette(screen, palette, FALSE);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_PAL_COLORS);
    EXPECT_EQ(gdi_test::PictureOf(bitmap), (Picture{"gr."}));
    SelectPalette(screen, previous, FALSE);
    DeleteObject(bitmap);
    DeleteObject(palette);
    ReleaseDC(0, screen);
}

TEST_F(GdiDib, CreateDIBitmapForAMonochromeContextKeepsOnlyWhite) {
    const Dib dib = MakeDib(8, {"012", "3a6"}, "rgbycm#", DIB_RGB_COLORS);
    // A new memory context holds a one-pixel monochrome bitmap, and CreateDIBitmap makes its
    // result compatible with the context, so this one has 1 bit per pixel.
    const HDC memory = CreateCompatibleDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(memory, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // The source colours are "rgb" and "y.#". Each one other than white turns black, even the
    // bright yellow, so a single pixel remains set.
    EXPECT_EQ(gdi_test::PictureOf(bitmap), (Picture{"...", "..#"}));
    // Without CBM_INIT the bitmap is only made.
    const HBITMAP blank = CreateDIBitmap(memory, &dib.as_info()->bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
    EXPECT_EQ(gdi_test::PictureOf(blank), (Picture{"...", "..."}));
    DeleteObject(bitmap);
    DeleteObject(blank);
    DeleteDC(memory);
}

TEST_F(GdiDib, StretchDIBitsDrawsEveryDepthAndUsage) {
    for (const DepthCase& c : kDepthCases) {
        for (const UINT usage : {DIB_RGB_COLORS, DIB_PAL_COLORS}) {
            SCOPED_TRACE(testing::Message() << c.bit_count << " bits, usage " << usage);
            const Dib dib = MakeDib(c.bit_count, c.pixels, c.table, usage);
            // The canvas is larger than the image and filled with grey, so a pixel drawn outside
            // the 3 by 2 target at (1, 0) would show.
            Canvas canvas({"------", "------", "------"});
            const HPALETTE palette = gdi_test::MakePalette(c.table.empty() ? "." : Reversed(c.table));
            const HPALETTE previous = SelectPalette(canvas.dc(), palette, FALSE);
            // The return value is the number of scan lines, 2 here, not a plain success flag.
            EXPECT_EQ(
                StretchDIBits(canvas.dc(), 1, 0, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.as_info(), usage, SRCCOPY), 2);
            SelectPalette(canvas.dc(), previous, FALSE);
            const Picture& e = c.expected;
            EXPECT_EQ(canvas.picture(), (Picture{"-" + e[0] + "--", "-" + e[1] + "--", "------"}));
            DeleteObject(palette);
        }
    }
}

TEST_F(GdiDib, StretchDIBitsCountsTheSourceFromTheLowerLeftCorner) {
    const Dib dib = MakeDib(24, {"rgb", "yc#"}, "", DIB_RGB_COLORS);
    struct Case {
        const char* name;
        int x, y, width, height, xSource, ySource, widthSource, heightSource;
        Picture expected;
    };
    // ySource 0 is the bottom row "yc#", so x 1 and width 2 give "c#". Stretching two rows to
    // three repeats the upper one, as target rows 0, 1, 2 take source rows 0, 0, 1. A height of -2
    // from y 3 covers rows 2 and 1 and flips the image; a source width of -3 from x 3 reads
    // columns 2, 1, 0. The clipped case keeps only the two columns that fit.
    const Case cases[] = {
        {"bottom row", 0, 0, 2, 1, 1, 0, 2, 1, {"c#----", "------", "------"}},
        {"top row", 0, 0, 2, 1, 1, 1, 2, 1, {"gb----", "------", "------"}},
        {"stretched", 0, 0, 6, 3, 0, 0, 3, 2, {"rrggbb", "rrggbb", "yycc##"}},
        {"upside down", 0, 3, 3, -2, 0, 0, 3, 2, {"------", "yc#---", "rgb---"}},
        {"mirrored source", 0, 0, 3, 1, 3, 1, -3, 1, {"bgr---", "------", "------"}},
        {"clipped", 4, 1, 3, 2, 0, 0, 3, 2, {"------", "----rg", "----yc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas({"------", "------", "------"});
        // Only success is checked here, because the cases differ in how many lines they copy; the
        // picture below settles what was drawn.
        EXPECT_GT(StretchDIBits(canvas.dc(), c.x, c.y, c.width, c.height, c.xSource, c.ySource, c.widthSource,
                                c.heightSource, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS, SRCCOPY),
                  0);
        EXPECT_EQ(canvas.picture(), c.expected);
    }
}

TEST_F(GdiDib, TopDownRowsAreReadTopFirst) {
    Dib dib = MakeDib(24, {"yc#", "rgb"}, "", DIB_RGB_COLORS);  // stored bottom-up: "rgb" first
    // Only the sign of the height changes and the bytes stay as they are, so the row that comes
    // first in memory, "rgb", is now the top one.
    dib.header().biHeight = -2;
    const HDC screen = GetDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    EXPECT_EQ(gdi_test::PictureOf(bitmap), (Picture{"rgb", "yc#"}));
    DeleteObject(bitmap);
    ReleaseDC(0, screen);
}

// Captures a bitmap at a depth and compression through the default palette: the header query
// first, then the bits into a buffer of the size it gave.
Dib Capture(HBITMAP bitmap, WORD bitCount, DWORD compression, UINT usage = DIB_RGB_COLORS, HPALETTE palette = 0) {
    const HDC memory = CreateCompatibleDC(0);
    const HPALETTE previous = palette != 0 ? SelectPalette(memory, palette, FALSE) : HPALETTE{0};
    // Room for a full table of 4-byte entries: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits. A
    // 24-bit DIB has none.
    const std::size_t tableBytes = bitCount <= 8 ? std::size_t{4} << bitCount : 0;
    // The size of 1 by 1 is a placeholder; GetDIBits replaces it with the bitmap's own.
    Dib dib = gdi_test::MakeDibHeader(1, 1, bitCount, compression, tableBytes);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    // With null bits the call writes no pixels but fills in the header, including the biSizeImage
    // that sizes the buffer below.
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, static_cast<UINT>(info.bmHeight), nullptr, dib.as_info(), usage),
              info.bmHeight);
    // A nonzero filler, so that bytes the second call leaves unwritten do not pass for black
    // pixels or zero padding.
    dib.bits.assign(dib.header().biSizeImage, 0xEE);
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, static_cast<UINT>(info.bmHeight), dib.bits.data(), dib.as_info(), usage),
              info.bmHeight);
    if (previous != 0) SelectPalette(memory, previous, FALSE);
    DeleteDC(memory);
    return dib;
}

// The caller owns the returned bitmap. The palette is deselected again before returning, which
// leaves the caller free to delete it.
HBITMAP Decode(const Dib& dib, UINT usage = DIB_RGB_COLORS, HPALETTE palette = 0) {
    const HDC screen = GetDC(0);
    const HPALETTE previous = palette != 0 ? SelectPalette(screen, palette, FALSE) : HPALETTE{0};
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), usage);
    if (previous != 0) SelectPalette(screen, previous, FALSE);
    ReleaseDC(0, screen);
    return bitmap;
}

// Every capture decodes back to the pixels it came from.
TEST_F(GdiDib, GetDIBitsCapturesDecodeBackToTheSamePixels) {
    // Long runs such as "bbbbbbb" and alternating pixels such as "..#.#.#" give the run-length
    // encoders both kinds of input, and the odd width of 7 leaves half a byte over at 4 bits.
    const Picture colours = {"rrrrgb#", "..#.#.#", "-cccmyy", "bbbbbbb"};
    const Picture blackAndWhite = {"####.#.", "..#.#.#", "#......", "......."};
    struct Case {
        WORD bit_count;
        DWORD compression;
        const Picture* picture;
    };
    // The 1-bit case has its own picture because other colours would be reduced to black or white
    // and could not come back unchanged.
    const Case cases[] = {
        {1, BI_RGB, &blackAndWhite}, {4, BI_RGB, &colours},  {4, BI_RLE4, &colours},
        {8, BI_RGB, &colours},       {8, BI_RLE8, &colours}, {24, BI_RGB, &colours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit_count << " bits, compression " << c.compression);
        const HBITMAP original = gdi_test::MakeBitmap(*c.picture);
        const Dib dib = Capture(original, c.bit_count, c.compression);
        const BITMAPINFOHEADER& header = *reinterpret_cast<const BITMAPINFOHEADER*>(dib.info.data());
        EXPECT_EQ(header.biWidth, 7);
        EXPECT_EQ(header.biHeight, 4);
        EXPECT_EQ(header.biPlanes, 1);
        // Only uncompressed sizes follow from the dimensions: 7 pixels at 8 bits take 8 bytes a
        // row, 32 in all. A run-length size depends on the content.
        if (c.compression == BI_RGB) {
            EXPECT_EQ(header.biSizeImage, static_cast<DWORD>(test_rows::DibRowLength(7, c.bit_count) * 4));
        }
        const HBITMAP copy = Decode(dib);
        EXPECT_EQ(gdi_test::PictureOf(copy), *c.picture);
        DeleteObject(original);
        DeleteObject(copy);
    }
}

TEST_F(GdiDib, GetDIBitsWritesTheColourTableOfTheSelectedPalette) {
    const HBITMAP bitmap = gdi_test::MakeBitmap({"#.rg"});
    const Dib mono = Capture(bitmap, 1, BI_RGB);
    // Reads entry i after the header and packs it as 0xRRGGBB, which hides the blue-first order of
    // RGBQUAD.
    const auto quad = [](const Dib& dib, std::size_t i) {
        RGBQUAD q{};
        std::memcpy(&q, dib.info.data() + sizeof(BITMAPINFOHEADER) + 4 * i, sizeof q);
        return static_cast<std::uint32_t>((q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue);
    };
    EXPECT_EQ(quad(mono, 0), 0x000000u);
    EXPECT_EQ(quad(mono, 1), 0xFFFFFFu);
    // Colours take the nearest entry: red and green are nearer black than white.
    EXPECT_EQ(mono.bits[0], 0x80);

    const Dib standard = Capture(bitmap, 4, BI_RGB);
    EXPECT_EQ(quad(standard, 8), 0x808080u);
    EXPECT_EQ(quad(standard, 15), 0xFFFFFFu);

    // With a palette of its own and DIB_PAL_COLORS the table holds indices into it.
    const HPALETTE palette = gdi_test::MakePalette("gr#.");
    // The palette "gr#." numbers g, r, white and black 0 to 3, so the pixels "#.rg" are stored as
    // 2, 3, 1, 0 and the table maps each index to itself.
    const Dib indexed = Capture(bitmap, 8, BI_RGB, DIB_PAL_COLORS, palette);
    for (WORD i = 0; i < 4; ++i) {
        WORD index = 0xFFFF;
        std::memcpy(&index, indexed.info.data() + sizeof(BITMAPINFOHEADER) + 2 * i, sizeof index);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(indexed.bits[0], 2);
    EXPECT_EQ(indexed.bits[1], 3);
    EXPECT_EQ(indexed.bits[2], 1);
    EXPECT_EQ(indexed.bits[3], 0);
    const HBITMAP copy = Decode(indexed, DIB_PAL_COLORS, palette);
    EXPECT_EQ(gdi_test::PictureOf(copy), (Picture{"#.rg"}));
    for (HGDIOBJ object : {HGDIOBJ{bitmap}, HGDIOBJ{palette}, HGDIOBJ{copy}}) DeleteObject(object);
}

TEST_F(GdiDib, GetDIBitsCapturesABandOfScanLines) {
    const HBITMAP bitmap = gdi_test::MakeBitmap({"r", "g", "b", "y"});
    const HDC memory = CreateCompatibleDC(0);
    Dib dib = gdi_test::MakeDibHeader(1, 1, 24, BI_RGB, 0);
    // Room for three rows of one pixel, 3 bytes padded to 4, though two are requested: the third
    // shows a write past the band.
    std::vector<BYTE> bits(3 * 4, 0xEE);
    // Scan lines count from the bottom: lines 1 and 2 are b and g.
    EXPECT_EQ(GetDIBits(memory, bitmap, 1, 2, bits.data(), dib.as_info(), DIB_RGB_COLORS), 2);
    // The size describes the band of two rows, not the whole bitmap, which would take 16 bytes.
    EXPECT_EQ(dib.header().biSizeImage, 8u);
    // Blue is FF 00 00 and green 00 FF 00, each followed by a padding byte that must have been
    // changed from 0xEE to zero.
    EXPECT_EQ((std::vector<BYTE>(bits.begin(), bits.begin() + 8)), (std::vector<BYTE>{0xFF, 0, 0, 0, 0, 0xFF, 0, 0}));
    EXPECT_EQ(bits[8], 0xEE);
    EXPECT_EQ(GetDIBits(memory, bitmap, 3, 5, bits.data(), dib.as_info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetDIBits(memory, bitmap, 4, 1, bits.data(), dib.as_info(), DIB_RGB_COLORS), 0);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(GdiDib, GetDIBitsRefusesABufferThatIsTooSmall) {
    const HBITMAP bitmap = gdi_test::MakeBitmap({"rgb", "yc#"});
    const HDC memory = CreateCompatibleDC(0);
    Dib dib = gdi_test::MakeDibHeader(1, 1, 24, BI_RGB, 0);
    dib.header().biSizeImage = 23;  // one byte short of two 12-byte rows
    std::vector<BYTE> bits(24, 0xEE);
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, 2, bits.data(), dib.as_info(), DIB_RGB_COLORS), 0);
    // The refusal comes before any copying: not even the first row, which would have fitted, is
    // written.
    EXPECT_EQ(bits, std::vector<BYTE>(24, 0xEE));
    dib.header().biSizeImage = 24;
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, 2, bits.data(), dib.as_info(), DIB_RGB_COLORS), 2);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(GdiDib, UnsupportedFormatsAreRefused) {
    struct Case {
        const char* name;
        DWORD size;
        LONG width, height;
        WORD bit_count;
        DWORD compression;
        DWORD size_image;
        UINT usage;
        bool capture_refused;  // GetDIBits takes the size from the bitmap, so only format and usage matter
    };
    // Most rows break one rule and keep the rest acceptable, so that a refusal points at that
    // rule. The RLE rows with mismatched depths or a negative height carry a length of 16 for this
    // reason, since a missing length is a case of its own.
    const Case cases[] = {
        {"2 bits", 40, 2, 2, 2, BI_RGB, 0, DIB_RGB_COLORS, true},
        {"bit fields", 40, 2, 2, 8, 3, 0, DIB_RGB_COLORS, true},
        {"bit fields at 24 bits", 40, 2, 2, 24, BI_BITFIELDS, 0, DIB_RGB_COLORS, true},
        {"alpha bit fields at 8 bits", 40, 2, 2, 8, BI_ALPHABITFIELDS, 0, DIB_RGB_COLORS, true},
        {"RLE8 at 4 bits", 40, 2, 2, 4, BI_RLE8, 16, DIB_RGB_COLORS, true},
        {"RLE4 at 8 bits", 40, 2, 2, 8, BI_RLE4, 16, DIB_RGB_COLORS, true},
        {"core header", 12, 2, 2, 8, BI_RGB, 0, DIB_RGB_COLORS, true},
        {"zero width", 40, 0, 2, 8, BI_RGB, 0, DIB_RGB_COLORS, false},
        {"zero height", 40, 2, 0, 8, BI_RGB, 0, DIB_RGB_COLORS, false},
        {"too wide", 40, 32768, 1, 8, BI_RGB, 0, DIB_RGB_COLORS, false},
        {"run-length bits without a length", 40, 2, 2, 8, BI_RLE8, 0, DIB_RGB_COLORS, false},
        {"run-length bits top-down", 40, 2, -2, 8, BI_RLE8, 16, DIB_RGB_COLORS, false},
        {"unknown usage", 40, 2, 2, 8, BI_RGB, 0, 2, true},
    };
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = gdi_test::MakeBitmap({"rg", "b#"});
    // Ample for the 2 by 2 cases, but the 32768-pixel row is far longer, so that size has to be
    // refused before its bits are read.
    std::vector<BYTE> bits(256, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib = gdi_test::MakeDibHeader(static_cast<int>(c.width), static_cast<int>(c.height), c.bit_count,
                                          c.compression, 1024);
        // Set after the header is made, so the 12-byte case only claims to be a core header; the
        // memory behind it keeps its full size.
        dib.header().biSize = c.size;
        dib.header().biSizeImage = c.size_image;
        EXPECT_EQ(CreateDIBitmap(screen, &dib.header(), CBM_INIT, bits.data(), dib.as_info(), c.usage), 0);
        EXPECT_EQ(StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), dib.as_info(), c.usage, SRCCOPY), 0);
        // The cases left out are wrong only in dimensions or length, which a capture does not take
        // from the caller.
        if (c.capture_refused) {
            EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, bits.data(), dib.as_info(), c.usage), 0);
        }
    }
    DeleteObject(bitmap);
    ReleaseDC(0, screen);
}

TEST_F(GdiDib, DibFunctionsCanBeMadeToFail) {
    const Dib dib = MakeDib(24, {"rgb"}, "", DIB_RGB_COLORS);
    Canvas canvas({"---"});
    // Armed after the canvas is made, so that its own setup cannot use up a failure. The arguments
    // below are otherwise valid, which leaves the forced failure as the reason for each 0.
    platform::testing::FailCall(Call::CreateDIBitmap, 1);
    platform::testing::FailCall(Call::StretchDIBits, 1);
    platform::testing::FailCall(Call::GetDIBits, 1);
    EXPECT_EQ(CreateDIBitmap(canvas.dc(), &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(),
                             DIB_RGB_COLORS),
              0);
    EXPECT_EQ(
        StretchDIBits(canvas.dc(), 0, 0, 3, 1, 0, 0, 3, 1, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS, SRCCOPY), 0);
    Dib header = gdi_test::MakeDibHeader(1, 1, 24, BI_RGB, 0);
    EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 1, nullptr, header.as_info(), DIB_RGB_COLORS), 0);
    // A successful query would have stored a size here, so the 0 shows that the failed call left
    // the header's size alone.
    EXPECT_EQ(header.header().biSizeImage, 0u);
    EXPECT_EQ(canvas.picture(), (Picture{"---"}));
}

}  // namespace
