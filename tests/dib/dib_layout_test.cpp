// The derived quantities at their 16- and 32-bit widths, and the limits that keep them exact.
#include "dib_layout.h"

#include "dib_images.h"
#include "support/platform_fixture.h"

namespace {

// Calls the layout functions directly with headers built in memory, and compares their results
// with numbers worked out by hand. The tables go from row stride through colour table and bits
// offset to image and block size, each quantity feeding the next, and end at DibHeaderInLimits.
// Several rows expect wrapped values on purpose: they fix what the 16-bit arithmetic yields, while
// the limits decide which headers are accepted. DibNormalizeHeader has to run before the offset
// and sizes are read, as it fills in the fields left at 0.
class DibLayoutTest : public PlatformTest {};

// Compression and biSizeImage stay 0, so normalising computes the image size unless a test sets
// one first.
BITMAPINFOHEADER Header(LONG width, LONG height, WORD bitCount, DWORD clrUsed = 0, DWORD size = 40) {
    BITMAPINFOHEADER header{};
    header.biSize = size;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biClrUsed = clrUsed;
    return header;
}

TEST_F(DibLayoutTest, RowStrideIn16Bits) {
    struct Case {
        LONG width;
        WORD bitCount;
        WORD stride;
    };
    // The stride is (width x bits + 31) / 32 x 4. For 125 x 8 that is 1031 / 32 = 32 and so 128
    // bytes. At 65504 bits the sum is 65535, the largest that 16 bits hold, giving 2047 x 4 =
    // 8188.
    const Case cases[] = {
        {1, 1, 4},
        {3, 24, 12},
        {192, 8, 192},
        {2729, 24, 8188},
        {65504, 1, 8188},
        {8188, 8, 8188},
        {16376, 4, 8188},
        {9, 4, 8},
        {1, 0, 0},
        {125, 8, 128},
        // One past the widest row the 16-bit sum wraps: 2730 x 24 = 65520, + 31 leaves 15.
        {2730, 24, 0},
        {65505, 1, 0},
        // Only the low 16 bits of the width enter the product.
        {0x10001, 8, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DibRowStride(c.width, c.bitCount), c.stride) << c.width << " x " << c.bitCount;
    }
}

TEST_F(DibLayoutTest, ColorCountTableSizeAndBitsOffset) {
    struct Case {
        WORD bitCount;
        DWORD clrUsed;
        DWORD size;
        WORD colors;
        WORD bitsOffset;  // of the header normalised
    };
    const Case cases[] = {
        {8, 0, 40, 256, 1064},
        {24, 0, 40, 0, 40},
        {24, 16, 40, 16, 104},
        {0, 0, 40, 1, 44},
        {1, 0, 40, 2, 48},
        {4, 0, 40, 16, 104},
        {8, 300, 40, 300, 1240},
        {8, 0, 60, 256, 1084},
        {8, 16373, 40, 16373, 65532},
        // Only the low word of a nonzero biClrUsed counts; the limits refuse the rest.
        {8, 0x10005, 40, 5, 60},
        {8, 0x10000, 40, 0, 40},
        // biSize enters the bits offset by its low word.
        {24, 0, 0x10028, 0, 40},
    };
    for (const Case& c : cases) {
        BITMAPINFOHEADER header = Header(1, 1, c.bitCount, c.clrUsed, c.size);
        EXPECT_EQ(DibColourCount(&header), c.colors) << c.bitCount << "/" << c.clrUsed;
        EXPECT_EQ(DibColourTableSize(c.colors), static_cast<WORD>(4 * c.colors));
        DibNormalizeHeader(&header);
        EXPECT_EQ(DibBitsOffsetOf(&header), c.bitsOffset) << c.bitCount << "/" << c.clrUsed;
    }
    EXPECT_EQ(DibColourTableSize(16384), 0) << "4 x 16384 wraps in 16 bits";
    EXPECT_EQ(DibColourTableSizeOfClrUsed(0x10000), 0x40000u) << "the 32-bit variant does not";
}

TEST_F(DibLayoutTest, ImageAndBlockSizes) {
    BITMAPINFOHEADER picture = Header(192, 560, 8);
    EXPECT_EQ(DibImageSize(&picture), 107520u);
    DibNormalizeHeader(&picture);
    EXPECT_EQ(picture.biSizeImage, 107520u);
    EXPECT_EQ(picture.biClrUsed, 256u);

    BITMAPINFOHEADER rle = Header(192, 560, 8);
    rle.biCompression = BI_RLE8;
    rle.biSizeImage = 48880;
    DibNormalizeHeader(&rle);
    EXPECT_EQ(rle.biSizeImage, 48880u) << "a nonzero size stays";
    EXPECT_EQ(DibBlockSize(&rle), 49944u);

    // A negative height is a top-down row order for uncompressed bits; otherwise the readers take
    // the low word of the height as unsigned. A blank DIB takes a signed 16-bit one.
    const BITMAPINFOHEADER topDown = Header(1, -3, 8);
    EXPECT_EQ(DibImageSize(&topDown), 4u * 3u);
    BITMAPINFOHEADER negativeRle = Header(1, -1, 8);
    negativeRle.biCompression = BI_RLE8;
    EXPECT_EQ(DibImageSize(&negativeRle), 4u * 65535u);
    EXPECT_EQ(DibImageSizeSignedHeight(4, -1), 0xFFFFFFFCu);
    EXPECT_EQ(DibImageSizeSignedHeight(8188, 32767), 8188u * 32767u);
}

// Past 65504 bits a row's stride, image size and block size come from the 32-bit rule; up to
// there they are the 16-bit values, and outside the wide limits the 16-bit value stands.
TEST_F(DibLayoutTest, WideRowsAtTheOldLimitAndTheNewOnes) {
    struct Case {
        LONG width;
        LONG height;
        WORD bitCount;
        bool wide;
        DWORD stride;
        DWORD imageSize;  // of the header normalised
        bool accepted;
    };
    const Case cases[] = {
        {2729, 3, 24, false, 8188, 3 * 8188, true},
        {2730, 3, 24, true, 8192, 3 * 8192, true},
        {8188, 1, 8, false, 8188, 8188, true},
        {8189, 1, 8, true, 8192, 8192, true},
        {16376, 1, 4, false, 8188, 8188, true},
        {16377, 1, 4, true, 8192, 8192, true},
        {65504, 2, 1, false, 8188, 2 * 8188, true},
        {30000, 2, 1, false, 3752, 2 * 3752, true},
        {30000, 2, 8, true, 30000, 2 * 30000, true},
        {6000, 4000, 24, true, 18000, 72000000, true},
        {32767, 7, 4, true, 16384, 7 * 16384, true},
        {32767, 21845, 24, true, 98304, 98304u * 21845u, true},
        // Bits of 2 GB and more, up to the largest product, which still fits 32 bits.
        {32767, 21846, 24, true, 98304, 98304u * 21846u, false},
        {32767, 32767, 32, true, 131068, 131068u * 32767u, false},
        // A top-down height counts its rows.
        {32767, -1, 32, true, 131068, 131068, true},
        // Past the widest bitmap, or at more than 32 bits, the 16-bit rule wraps as it always did.
        {32768, 1, 24, false, 0, 0, false},
        {2048, 1, 33, false, 256, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.bitCount << " bits");
        EXPECT_EQ(DibRowIsWide(c.width, c.bitCount) != FALSE, c.wide);
        EXPECT_EQ(DibRowBytes(c.width, c.bitCount), c.stride);
        if (!c.wide) {
            EXPECT_EQ(DibRowBytes(c.width, c.bitCount), DibRowStride(c.width, c.bitCount));
        }
        BITMAPINFOHEADER header = Header(c.width, c.height, c.bitCount);
        DibNormalizeHeader(&header);
        EXPECT_EQ(header.biSizeImage, c.imageSize);
        EXPECT_EQ(DibHeaderInLimits(&header) != FALSE, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(DibBlockSize(&header), 40 + DibColourTableSize(DibColourCount(&header)) + c.imageSize);
        }
    }
    EXPECT_EQ(DibImageSizeSignedHeight(98304, 21845), 98304u * 21845u);
}

TEST_F(DibLayoutTest, CoreHeaderConversion) {
    // Width and height are 16-bit fields here, and 0x8000 is the most negative value that sign
    // extension can give.
    const BITMAPCOREHEADER core{12, 0xFFFF, 0x8000, 1, 4};
    const BITMAPINFOHEADER header = DibHeaderFromCore(&core);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, -1) << "sign-extended";
    EXPECT_EQ(header.biHeight, -32768);
    EXPECT_EQ(header.biBitCount, 4);
    EXPECT_EQ(header.biClrUsed, 16u);
    EXPECT_EQ(header.biClrImportant, 16u);
    EXPECT_EQ(header.biCompression, BI_RGB);
    EXPECT_EQ(header.biSizeImage, 0u);

    const BITMAPCOREHEADER trueColour{12, 3, 2, 1, 24};
    EXPECT_EQ(DibHeaderFromCore(&trueColour).biClrUsed, 0u);
}

TEST_F(DibLayoutTest, CoreTableWidensInPlace) {
    dib_images::Bytes table(12, 0xEE);
    const dib_images::Bytes triples{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::copy(triples.begin(), triples.end(), table.begin());
    DibWidenCoreColourTable(table.data(), 3);
    EXPECT_EQ(table, (dib_images::Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
}

TEST_F(DibLayoutTest, LimitsAtEachEdgeAndOnePast) {
    struct Case {
        const char* what;
        BITMAPINFOHEADER header;
        bool accepted;
    };
    BITMAPINFOHEADER bitsAtLimit = Header(1, 1, 24);
    bitsAtLimit.biSizeImage = 0x7FFFFFFFu - 40u;
    BITMAPINFOHEADER bitsPastLimit = bitsAtLimit;
    ++bitsPastLimit.biSizeImage;
    const Case cases[] = {
        {"biSize 40", Header(1, 1, 8), true},
        {"biSize 39", Header(1, 1, 8, 0, 39), false},
        {"biSize 12 unconverted", Header(1, 1, 8, 0, 12), false},
        {"biSize 65535, no table", Header(1, 1, 24, 0, 65535), true},
        {"biSize 65536", Header(1, 1, 24, 0, 65536), false},
        {"table ends at 65532", Header(1, 1, 8, 16373), true},
        {"table ends at 65536", Header(1, 1, 8, 16374), false},
        {"biSize 63, table ending at 65535", Header(1, 1, 8, 16368, 60 + 3), true},
        {"biClrUsed with upper bits", Header(1, 1, 8, 0x10000), false},
        {"rows of 65504 bits", Header(65504, 1, 1), true},
        {"rows of 65505 bits", Header(65505, 1, 1), false},
        {"2729 at 24 bits", Header(2729, 1, 24), true},
        {"2730 at 24 bits, a wide row", Header(2730, 1, 24), true},
        {"8189 at 8 bits, a wide row", Header(8189, 1, 8), true},
        {"32767 at 32 bits", Header(32767, 1, 32), true},
        {"32768 at 24 bits", Header(32768, 1, 24), false},
        {"32768 at 2 bits", Header(32768, 1, 2), false},
        {"1984 at 33 bits, within 65504 bits", Header(1984, 1, 33), true},
        {"1985 at 33 bits", Header(1985, 1, 33), false},
        {"absurd bit count", Header(127, 1, 30000), false},
        {"width 0", Header(0, 1, 8), false},
        {"width -1", Header(-1, 1, 8), false},
        {"height 32767", Header(1, 32767, 8), true},
        {"height 32768", Header(1, 32768, 8), false},
        {"height 0", Header(1, 0, 8), false},
        {"height -1, top-down", Header(1, -1, 8), true},
        {"height -32767, top-down", Header(1, -32767, 8), true},
        {"height -32768", Header(1, -32768, 8), false},
        {"block size just below 2 GB", bitsAtLimit, true},
        {"block size of 2 GB", bitsPastLimit, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DibHeaderInLimits(&c.header) != FALSE, c.accepted) << c.what;
    }
}

}  // namespace
