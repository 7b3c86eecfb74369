// Bitmaps made from DIBs of up to 256 colours hold the colours they are drawn from as
// CreateDIBitmap returns: a capture gives the same bytes whether or not a pixel was read first,
// and drawing into such a bitmap, even after a capture's size query, shows in the capture.
#include <array>
#include <string>

#include "support/dib_rows.h"
#include "support/gdi_test_support.h"

namespace {

using gdi_test::Dib;

class GdiHeldValues : public PlatformTest {};

constexpr int kWidth = 13;
constexpr int kHeight = 3;

// Six colours, one of them twice; pixel values 6 and up lie beyond the table and are black.
constexpr std::array<char, 6> kShortTable = {'r', 'g', 'r', 'b', 'y', '#'};

void SetTable(Dib& dib, const std::string& names) {
    for (std::size_t i = 0; i < names.size(); ++i) gdi_test::SetQuad(dib, i, gdi_test::ColourOf(names[i]));
}

// An uncompressed DIB whose pixel (x, y) has a value made up from x and y, below `values`.
Dib UncompressedDib(WORD bitCount, const std::string& table, unsigned values) {
    Dib dib = gdi_test::MakeDibHeader(kWidth, kHeight, bitCount, BI_RGB, 4 * table.size());
    dib.header().biClrUsed = static_cast<DWORD>(table.size());
    SetTable(dib, table);
    const std::size_t stride = test_rows::DibRowLength(kWidth, bitCount);
    dib.bits.assign(stride * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned value = static_cast<unsigned>(x * 7 + y * 3) % values;
            BYTE* row = dib.bits.data() + static_cast<std::size_t>(y) * stride;
            const unsigned perByte = 8u / bitCount;
            const unsigned shift = (perByte - 1 - static_cast<unsigned>(x) % perByte) * bitCount;
            row[static_cast<unsigned>(x) / perByte] |= static_cast<BYTE>(value << shift);
        }
    }
    return dib;
}

Dib RleDib(DWORD compression, const std::string& table, std::vector<BYTE> stream) {
    Dib dib = gdi_test::MakeDibHeader(kWidth, kHeight, compression == BI_RLE8 ? 8 : 4, compression, 4 * table.size());
    dib.header().biClrUsed = static_cast<DWORD>(table.size());
    dib.header().biSizeImage = static_cast<DWORD>(stream.size());
    SetTable(dib, table);
    dib.bits = std::move(stream);
    return dib;
}

struct Source {
    const char* name;
    Dib dib;
};

std::vector<Source> Sources() {
    const std::string shortTable(kShortTable.begin(), kShortTable.end());
    return {
        {"1 bit", UncompressedDib(1, "oc", 2)},
        {"4 bits", UncompressedDib(4, "rgby.#-cmorgby.#", 16)},
        {"8 bits, values beyond a short table", UncompressedDib(8, shortTable, 10)},
        // A run, an absolute run, a delta over pixels left undefined, an early end of line, and
        // the last row cut short by the end of bitmap.
        {"RLE8", RleDib(BI_RLE8, shortTable,
                        {4, 1, 0, 3, 2, 7, 5, 0, 0, 2, 3, 0, 0, 0, 6, 4, 0, 2, 1, 1, 3, 3, 0, 0, 2, 5, 0, 1})},
        // Odd runs and absolute runs, and a stream that ends inside its last code's padding.
        {"RLE4",
         RleDib(BI_RLE4, "rgby.#-c", {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 13, 0x07, 0, 0, 4, 0x55, 0, 1})},
    };
}

HBITMAP BitmapOf(const Dib& dib) {
    const HDC screen = GetDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// The whole capture: header, colour table and bits, sized by a query first.
std::vector<BYTE> Capture(HBITMAP bitmap, WORD bitCount, DWORD compression, HPALETTE palette, UINT usage) {
    const HDC dc = CreateCompatibleDC(0);
    const HPALETTE previous = palette != 0 ? SelectPalette(dc, palette, FALSE) : HPALETTE{0};
    Dib dib = gdi_test::MakeDibHeader(1, 1, bitCount, compression, bitCount <= 8 ? std::size_t{4} << bitCount : 0);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, kHeight, nullptr, dib.as_info(), usage), kHeight);
    dib.bits.assign(dib.header().biSizeImage, 0xEE);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, kHeight, dib.bits.data(), dib.as_info(), usage), kHeight);
    if (palette != 0) SelectPalette(dc, previous, FALSE);
    DeleteDC(dc);
    std::vector<BYTE> all = dib.info;
    all.insert(all.end(), dib.bits.begin(), dib.bits.end());
    return all;
}

struct Format {
    WORD bit_count;
    DWORD compression;
};

constexpr Format kFormats[] = {{1, BI_RGB}, {4, BI_RGB}, {8, BI_RGB}, {24, BI_RGB}, {8, BI_RLE8}, {4, BI_RLE4}};

// Captured as made, and captured once a pixel has been read: the same bytes, for every depth,
// compression, palette (none, one with a colour twice and fewer entries than values) and usage.
TEST_F(GdiHeldValues, CapturesAlikeBeforeAndAfterTheColoursAreNeeded) {
    const HPALETTE shortPalette = gdi_test::MakePalette("bgr.r#");
    for (const Source& source : Sources()) {
        for (const Format& format : kFormats) {
            for (const HPALETTE palette : {HPALETTE{0}, shortPalette}) {
                for (const UINT usage : {UINT{DIB_RGB_COLORS}, UINT{DIB_PAL_COLORS}}) {
                    if (format.bit_count == 24 && usage == DIB_PAL_COLORS) continue;
                    SCOPED_TRACE(testing::Message() << source.name << " at " << format.bit_count
                                                    << " bits, compression " << format.compression
                                                    << (palette != 0 ? ", short palette" : "") << ", usage " << usage);
                    const HBITMAP made = BitmapOf(source.dib);
                    const HBITMAP coloured = BitmapOf(source.dib);
                    ASSERT_NE(made, 0);
                    ASSERT_TRUE(platform::testing::BitmapPixel(coloured, 0, 0).has_value());
                    EXPECT_EQ(Capture(made, format.bit_count, format.compression, palette, usage),
                              Capture(coloured, format.bit_count, format.compression, palette, usage));
                    DeleteObject(made);
                    DeleteObject(coloured);
                }
            }
        }
    }
    DeleteObject(shortPalette);
}

// Drawing into the bitmap, even after a size query, shows in the capture that follows; the
// pixels it does not touch keep their colours.
TEST_F(GdiHeldValues, DrawingIntoTheBitmapShowsInItsCapture) {
    const Dib source = UncompressedDib(8, "rgby.#", 6);
    const HBITMAP bitmap = BitmapOf(source);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    Dib query = gdi_test::MakeDibHeader(1, 1, 8, BI_RLE8, 4 * 256);
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, kHeight, nullptr, query.as_info(), DIB_RGB_COLORS), kHeight);

    const HBRUSH brush = CreateSolidBrush(RGB(0, 255, 255));
    const HGDIOBJ previousBrush = SelectObject(dc, brush);
    PatBlt(dc, 2, 1, 3, 2, PATCOPY);
    SelectObject(dc, previousBrush);
    DeleteObject(brush);
    SelectObject(dc, previous);
    DeleteDC(dc);

    const std::vector<BYTE> capture = Capture(bitmap, 24, BI_RGB, 0, DIB_RGB_COLORS);
    const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
    const auto pixelAt = [&](int x, int y) {
        const BYTE* pixel = capture.data() + sizeof(BITMAPINFOHEADER) +
                            static_cast<std::size_t>(kHeight - 1 - y) * stride + 3 * static_cast<std::size_t>(x);
        return static_cast<std::uint32_t>(pixel[2] << 16 | pixel[1] << 8 | pixel[0]);
    };
    const std::string table = "rgby.#";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Rows of the source DIB are stored bottom-up; its value formula counts stored rows.
            const unsigned value = static_cast<unsigned>(x * 7 + (kHeight - 1 - y) * 3) % 6;
            const bool painted = x >= 2 && x < 5 && y >= 1;
            EXPECT_EQ(pixelAt(x, y), painted ? 0x00FFFFu : gdi_test::ColourOf(table[value])) << x << ", " << y;
        }
    }
    DeleteObject(bitmap);
}

}  // namespace
