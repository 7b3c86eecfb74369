// Bitmaps whose rows pass 8188 bytes, up to 32767 pixels: decoded at every depth and compression,
// captured back to the same bits and as run-length streams, and drawn stretched.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/dib_rows.h"
#include "support/gdi_test_support.h"
#include "support/platform_fixture.h"

namespace {

// One picture to test: ValueAt, ColourAt and MakeWideDib compute its pixels from these two fields,
// so a test can check any pixel without keeping a second copy of the image.
struct WideCase {
    int width;
    WORD bitCount;
};

// Rows of runs of different lengths: single pixels (absolute runs), short runs and runs longer
// than the 255 pixels one run code holds.
unsigned ValueAt(int x, int y, unsigned colours) {
    // The row number picks the run length, so any three rows in sequence contain all three kinds.
    // Neighbouring runs differ by 7, which is odd, while `colours` is a power of two, so they
    // never get the same value. With 16 colours row 1 has five pixels each of 1, 8, 15, 6.
    static constexpr int kRunLengths[] = {1, 5, 300};
    const int run = kRunLengths[y % 3];
    return static_cast<unsigned>((x / run) * 7 + y) % colours;
}

// The multiplier is odd, so different values below 2^24 give different colours. A capture through
// a palette of these colours depends on that to find each pixel's own index.
std::uint32_t TableColour(unsigned value) { return (value * 0x0F1D2Bu + 0x102030u) & 0xFFFFFFu; }

// The expected colour as 0xRRGGBB, with y = 0 as the top row. At 24 bits there is no table and the
// colour comes directly from the position.
std::uint32_t ColourAt(const WideCase& c, int x, int y) {
    if (c.bitCount == 24)
        return (static_cast<std::uint32_t>(x) * 0x010307u + static_cast<std::uint32_t>(y) * 0x1100u) & 0xFFFFFFu;
    return TableColour(ValueAt(x, y, 1u << c.bitCount));
}

// DIB rows are padded to a multiple of four bytes: 2731 pixels of 24 bits need 8193 bytes and take
// 8196.
std::size_t Stride(int width, WORD bitCount) {
    return test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
}

// An uncompressed bottom-up DIB of the case's pixels, with a table of TableColour entries.
gdi_test::Dib MakeWideDib(const WideCase& c, int height) {
    // True-colour images get no table at all, so the loop below does nothing for them.
    const std::size_t colours = c.bitCount <= 8 ? std::size_t{1} << c.bitCount : 0;
    gdi_test::Dib dib = gdi_test::MakeDibHeader(c.width, height, c.bitCount, BI_RGB, 4 * colours);
    for (std::size_t i = 0; i < colours; ++i) gdi_test::SetQuad(dib, i, TableColour(static_cast<unsigned>(i)));
    const std::size_t stride = Stride(c.width, c.bitCount);
    // The zeros matter twice: indexed pixels are ORed into their byte, and the padding at the end
    // of each row takes part when a test compares whole captures with these bits.
    dib.bits.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // The bits run bottom-up, so y = 0 goes to the last row in memory.
        BYTE* row = dib.bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < c.width; ++x) {
            const auto at = static_cast<std::size_t>(x);
            if (c.bitCount == 24) {
                const std::uint32_t colour = ColourAt(c, x, y);
                // A 24-bit pixel is stored blue first, then green and red.
                row[3 * at] = static_cast<BYTE>(colour);
                row[3 * at + 1] = static_cast<BYTE>(colour >> 8);
                row[3 * at + 2] = static_cast<BYTE>(colour >> 16);
                continue;
            }
            const unsigned value = ValueAt(x, y, 1u << c.bitCount);
            const unsigned perByte = 8u / c.bitCount;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits pixel 0 is shifted
            // by 4 and pixel 1 by 0; at 1 bit pixel 0 is shifted by 7; at 8 bits the shift is 0.
            const unsigned shift = (perByte - 1 - static_cast<unsigned>(at % perByte)) * c.bitCount;
            row[at / perByte] = static_cast<BYTE>(row[at / perByte] | (value << shift));
        }
    }
    return dib;
}

// Works for depths up to 8 only. Entry i has the same colour as table entry i in MakeWideDib,
// which lets a capture return the original values.
HPALETTE TablePalette(WORD bitCount) {
    const std::size_t colours = std::size_t{1} << bitCount;
    std::vector<BYTE> bytes(4 + 4 * colours);
    const LOGPALETTE head{0x300, static_cast<WORD>(colours), {}};
    // Copies just the version and the count; the entries follow at offset 4.
    std::memcpy(bytes.data(), &head, 4);
    for (std::size_t i = 0; i < colours; ++i) {
        const std::uint32_t c = TableColour(static_cast<unsigned>(i));
        const PALETTEENTRY entry{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
        std::memcpy(bytes.data() + 4 + 4 * i, &entry, sizeof entry);
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

// Holds two DCs for the length of a test: the screen's for creating bitmaps, and a memory DC that
// takes the palette for captures or the bitmap to draw on. A test that selects something into the
// memory DC puts the old object back before deleting its own.
class GdiWideTest : public PlatformTest {
protected:
    void SetUp() override {
        // The base class sets up before the first GDI call and, in TearDown, closes after the last
        // one.
        PlatformTest::SetUp();
        screen_ = GetDC(0);
        dc_ = CreateCompatibleDC(0);
    }
    void TearDown() override {
        DeleteDC(dc_);
        ReleaseDC(0, screen_);
        PlatformTest::TearDown();
    }

    // The bitmap captured with `info` (its header as a template): the bits, sized by a query first.
    std::vector<BYTE> Capture(HBITMAP bitmap, gdi_test::Dib& info, int height) {
        // Cleared so that the size used below can only come from the query.
        info.header().biSizeImage = 0;
        EXPECT_EQ(GetDIBits(dc_, bitmap, 0, static_cast<UINT>(height), nullptr, info.as_info(), DIB_RGB_COLORS),
                  height);
        std::vector<BYTE> bits(info.header().biSizeImage);
        // This call also fills the header and table of `info`, which belongs to the caller; the
        // run-length test decodes with them afterwards.
        EXPECT_EQ(GetDIBits(dc_, bitmap, 0, static_cast<UINT>(height), bits.data(), info.as_info(), DIB_RGB_COLORS),
                  height);
        return bits;
    }

    // Every pixel of the bitmap, through a 24-bit capture, against the case's colours.
    void ExpectPixels(HBITMAP bitmap, const WideCase& c, int height) {
        // At 24 bits the capture holds colours instead of indexes, so neither a table nor a
        // palette affects the comparison.
        gdi_test::Dib info = gdi_test::MakeDibHeader(c.width, height, 24, BI_RGB, 0);
        const std::vector<BYTE> bits = Capture(bitmap, info, height);
        // Guards the row reads below. A failed ASSERT leaves only this function, and the test that
        // called it goes on.
        ASSERT_EQ(bits.size(), Stride(c.width, 24) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const BYTE* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * Stride(c.width, 24);
            for (int x = 0; x < c.width; ++x) {
                const BYTE* pixel = row + 3 * static_cast<std::size_t>(x);
                const std::uint32_t got =
                    std::uint32_t{pixel[0]} | std::uint32_t{pixel[1]} << 8 | std::uint32_t{pixel[2]} << 16;
                ASSERT_EQ(got, ColourAt(c, x, y)) << x << "," << y;
            }
        }
    }

    HDC screen_ = 0;
    HDC dc_ = 0;
};

// Past 8188 bytes a row at each depth, and at the widest bitmap.
constexpr WideCase kUncompressed[] = {{2731, 24}, {8190, 8},  {16381, 4}, {32767, 24},
                                      {32767, 8}, {32767, 4}, {32767, 1}};

TEST_F(GdiWideTest, UncompressedRowsDecodeAndCaptureToTheSameBits) {
    // Three rows are enough to have one of each run length.
    constexpr int kHeight = 3;
    for (const WideCase& c : kUncompressed) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.bitCount) + " bits");
        gdi_test::Dib dib = MakeWideDib(c, kHeight);
        const HBITMAP bitmap =
            CreateDIBitmap(screen_, &dib.header(), CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
        ASSERT_NE(bitmap, 0);
        ExpectPixels(bitmap, c, kHeight);
        // Through a palette of the table's colours every pixel maps back to its own value.
        const HPALETTE palette = c.bitCount <= 8 ? TablePalette(c.bitCount) : HPALETTE{0};
        const HPALETTE previous = palette != 0 ? SelectPalette(dc_, palette, FALSE) : HPALETTE{0};
        // `info` is the 40-byte header followed by the table, so the difference is the table's
        // size: 1024 bytes at 8 bits, none at 24.
        gdi_test::Dib captured = gdi_test::MakeDibHeader(c.width, kHeight, c.bitCount, BI_RGB, dib.info.size() - 40);
        // Compares every byte, including row order, the order of pixels within a byte and the zero
        // padding.
        EXPECT_EQ(Capture(bitmap, captured, kHeight), dib.bits);
        if (palette != 0) {
            // The palette must be out of the DC before it is deleted.
            SelectPalette(dc_, previous, FALSE);
            DeleteObject(palette);
        }
        DeleteObject(bitmap);
    }
}

TEST_F(GdiWideTest, RunLengthRowsOfThatWidthRoundTrip) {
    // Each run length occurs on two rows. A run of 300 does not fit one code and has to be split,
    // for example into 255 and 45.
    constexpr int kHeight = 6;
    const struct {
        WideCase picture;
        DWORD compression;
    } cases[] = {{{8190, 8}, BI_RLE8}, {{32767, 8}, BI_RLE8}, {{16381, 4}, BI_RLE4}, {{32767, 4}, BI_RLE4}};
    for (const auto& [c, compression] : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (compression == BI_RLE8 ? " RLE8" : " RLE4"));
        gdi_test::Dib dib = MakeWideDib(c, kHeight);
        const HBITMAP bitmap =
            CreateDIBitmap(screen_, &dib.header(), CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
        ASSERT_NE(bitmap, 0);
        const HPALETTE palette = TablePalette(c.bitCount);
        const HPALETTE previous = SelectPalette(dc_, palette, FALSE);
        // Only the compression differs from the source header; the capture fills in the size of
        // the stream.
        gdi_test::Dib encoded =
            gdi_test::MakeDibHeader(c.width, kHeight, c.bitCount, compression, dib.info.size() - 40);
        const std::vector<BYTE> stream = Capture(bitmap, encoded, kHeight);
        SelectPalette(dc_, previous, FALSE);
        DeleteObject(palette);
        ASSERT_FALSE(stream.empty());
        // Decodes with the header and table that came back from the capture, so these are tested
        // along with the stream.
        const HBITMAP decoded =
            CreateDIBitmap(screen_, &encoded.header(), CBM_INIT, stream.data(), encoded.as_info(), DIB_RGB_COLORS);
        ASSERT_NE(decoded, 0);
        ExpectPixels(decoded, c, kHeight);
        DeleteObject(decoded);
        DeleteObject(bitmap);
    }
}

TEST_F(GdiWideTest, StretchDIBitsShrinksAWideRow) {
    constexpr int kHeight = 4;
    constexpr int kTargetWidth = 97;
    for (const WideCase& c : {WideCase{32767, 24}, WideCase{8190, 8}}) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.bitCount) + " bits");
        const gdi_test::Dib dib = MakeWideDib(c, kHeight);
        // Made to match the screen, because a new memory DC holds a monochrome bitmap and a bitmap
        // compatible with it would have no colours.
        const HBITMAP target = CreateCompatibleBitmap(screen_, kTargetWidth, kHeight);
        const HGDIOBJ old = SelectObject(dc_, target);
        ASSERT_EQ(StretchDIBits(dc_, 0, 0, kTargetWidth, kHeight, 0, 0, c.width, kHeight, dib.bits.data(),
                                dib.as_info(), DIB_RGB_COLORS, SRCCOPY),
                  kHeight);
        SelectObject(dc_, old);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kTargetWidth; ++x) {
                // Each target pixel has to be one source pixel, rounded down and not averaged: at
                // width 32767 target 1 comes from 337 and target 96 from 32429. Rows map one to
                // one as the heights are equal.
                const int from = static_cast<int>(std::int64_t{x} * c.width / kTargetWidth);
                ASSERT_EQ(platform::testing::BitmapPixel(target, x, y), ColourAt(c, from, y)) << x << "," << y;
            }
        }
        DeleteObject(target);
    }
}

}  // namespace
