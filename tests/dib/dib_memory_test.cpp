// Reading DIB headers from memory images, with and without file header, and the bounded form.
#include <cstring>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"

namespace {

using namespace dib_images;

// Passes hand-built DIB images to DibReadHeaderFromMemory, with and without a length, and checks
// the header-only block it returns together with the global DibBitsOffset. MemoryCases pairs image
// layouts with expected values and one loop runs them; the other tests cover untouched fields, the
// widened core header, the null image and images cut at each length. Because DibBitsOffset
// outlives a call, three of the tests set it to a marker value first. A returned block belongs to
// the test, which releases it with GlobalFree.
class DibMemoryTest : public PlatformTest {};

// The block holds neither file header nor bits, and its table has four bytes per colour even where
// the image stores triples. A 16-colour core image without file header thus has its bits at 12 +
// 48 = 60, but gives a block of 40 + 64 = 104 bytes.
struct MemoryCase {
    const char* what;
    Bytes image;
    DWORD bitsOffset;    // DibBitsOffset afterwards
    DWORD blockSize;     // of the header-only block
    DWORD clrUsed;       // as normalised
    DWORD sizeImage;     // as normalised
    Bytes expectedTail;  // block bytes from offset 40: extra header bytes and colour table
};

std::vector<MemoryCase> MemoryCases() {
    const Bytes table256 = Quads(256, 1);
    const Bytes table16 = Quads(16, 2);
    const Bytes triples16 = Pattern(48, 3);
    const Bytes bw{0, 0, 0, 255, 255, 255};
    Info picture{
        .width = 192, .height = 560, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 48880, .clrUsed = 256};
    Info plain8{.width = 4, .height = 2, .bitCount = 8};
    Info wide{.size = 64, .width = 4, .height = 2, .bitCount = 4};
    Info rgb{.width = 3, .height = 2, .bitCount = 24};
    // With biSize 64, 24 header bytes lie between offset 40 and the table. They stay in the block,
    // so the expected tail is these 24 bytes and then the 64 table bytes.
    const Bytes extra = Slice(InfoHeader(wide), 40, 24);
    Bytes extraAndTable = extra;
    Append(extraAndTable, table16);
    return {
        {"picture with file header", Image(InfoHeader(picture), table256, Pattern(48880, 4), true), 1078, 1064, 256,
         48880, table256},
        {"no file header, biClrUsed 0", Image(InfoHeader(plain8), table256, Pattern(8, 5), false), 1064, 1064, 256, 8,
         table256},
        {"bfOffBits 0", Image(InfoHeader(plain8), table256, Pattern(8, 5), true, 0, true), 14 + 40 + 1024, 1064, 256, 8,
         table256},
        {"bfOffBits behind a gap", Image(InfoHeader(plain8), table256, Pattern(8, 5), true, 100), 14 + 1064 + 100, 1064,
         256, 8, table256},
        {"core header, 4 bits, no file header", Image(CoreHeader(4, 2, 4), triples16, Pattern(8, 6), false), 60, 104,
         16, 8, Widened(triples16)},
        {"core header, 24 bits, bfOffBits 0",
         Image(CoreHeader(3, 2, 24), {}, Pattern(24, 7), true, 0, true),
         26,
         40,
         0,
         24,
         {}},
        {"core header, 1 bit, black and white", Image(CoreHeader(8, 8, 1), bw, Pattern(32, 8), false), 18, 48, 2, 32,
         Bytes{0, 0, 0, 0, 255, 255, 255, 0}},
        {"biSize 64 behind a file header", Image(InfoHeader(wide), table16, Pattern(8, 9), true), 14 + 64 + 64, 128, 16,
         8, extraAndTable},
        {"24 bits, no table", Image(InfoHeader(rgb), {}, Pattern(24, 10), false), 40, 40, 0, 24, {}},
    };
}

TEST_F(DibMemoryTest, ReadsEveryFormOfTheLayout) {
    for (const MemoryCase& c : MemoryCases()) {
        SCOPED_TRACE(c.what);
        // A marker that no case expects, so an offset left over from the previous case cannot pass
        // for a result.
        DibBitsOffset = 0xDEAD;
        const PackedDib dib = DibReadHeaderFromMemory(c.image.data());
        ASSERT_NE(dib, 0);
        EXPECT_EQ(DibBitsOffset, c.bitsOffset);
        const Bytes block = BytesOf(dib);
        ASSERT_EQ(block.size(), c.blockSize);
        const BITMAPINFOHEADER header = HeaderOf(dib);
        // What is left of the block without its colours is the header: 128 - 4 * 16 = 64 for the
        // long header, 104 - 4 * 16 = 40 for the widened core header.
        EXPECT_EQ(header.biSize, c.blockSize - 4 * c.clrUsed);
        EXPECT_EQ(header.biClrUsed, c.clrUsed);
        EXPECT_EQ(header.biSizeImage, c.sizeImage);
        EXPECT_EQ(Slice(block, 40, block.size()), c.expectedTail);
        GlobalFree(dib);
    }
}

// The values differ from those that would be derived: 5 pixels at 8 bits make rows of 8 bytes, so
// 24 bytes rather than 77, and 8 bits allow 256 colours rather than 16. Recomputing a field that
// is not 0 would fail here.
TEST_F(DibMemoryTest, InfoHeaderFieldsStayAsRead) {
    Info info{.width = 5,
              .height = 3,
              .planes = 1,
              .bitCount = 8,
              .compression = BI_RLE8,
              .sizeImage = 77,
              .clrUsed = 16,
              .clrImportant = 9};
    const Bytes image = Image(InfoHeader(info), Quads(16, 1), Pattern(77, 2), true);
    const PackedDib dib = DibReadHeaderFromMemory(image.data());
    ASSERT_NE(dib, 0);
    EXPECT_EQ(Slice(BytesOf(dib), 0, 40), Slice(image, 14, 40)) << "nothing to normalise, nothing changed";
    GlobalFree(dib);
}

// A core header has no size, compression or colour count fields, so these are filled in: 3 rows of
// 8 bytes give 24, and 8 bits give 256 colours. The offset still describes the source image, with
// its 12-byte header and 768 bytes of triples.
TEST_F(DibMemoryTest, CoreHeaderBecomesAnInfoHeader) {
    const Bytes image = Image(CoreHeader(5, 3, 8), Pattern(768, 1), Pattern(24, 2), false);
    const PackedDib dib = DibReadHeaderFromMemory(image.data());
    ASSERT_NE(dib, 0);
    const BITMAPINFOHEADER header = HeaderOf(dib);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 5);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biCompression, BI_RGB);
    EXPECT_EQ(header.biSizeImage, 24u);
    EXPECT_EQ(header.biXPelsPerMeter, 0);
    EXPECT_EQ(header.biClrUsed, 256u);
    EXPECT_EQ(header.biClrImportant, 256u);
    EXPECT_EQ(DibBitsOffset, 12u + 768u);
    GlobalFree(dib);
}

TEST_F(DibMemoryTest, NullImageGivesZeroAndKeepsTheOffset) {
    DibBitsOffset = 1234;
    EXPECT_EQ(DibReadHeaderFromMemory(nullptr), 0);
    EXPECT_EQ(DibReadHeaderFromMemory(nullptr, 100), 0);
    EXPECT_EQ(DibBitsOffset, 1234u);
}

// The bounded form reads nothing past the length: every cut inside the file header, the DIB
// header, the extra header bytes or the colour table is refused; the bits are not its concern.
TEST_F(DibMemoryTest, BoundedFormRefusesImagesCutShort) {
    Info wide{.size = 60, .width = 4, .height = 2, .bitCount = 4};
    const std::vector<Bytes> images = {
        Image(InfoHeader(wide), Quads(16, 1), Pattern(8, 2), true),
        Image(InfoHeader(wide), Quads(16, 1), Pattern(8, 2), false),
        Image(CoreHeader(4, 2, 4), Pattern(48, 3), Pattern(8, 4), true),
        Image(CoreHeader(4, 2, 24), {}, Pattern(8, 4), false),
    };
    for (const Bytes& image : images) {
        // Each image ends in 8 bytes of bits, so this is where its table ends: 138, 124, 74 and 12
        // bytes for the four images.
        const std::size_t headerOnly = image.size() - 8;
        for (std::size_t length = 0; length <= image.size(); ++length) {
            // The copy keeps the sanitizer's eye on every byte past the length.
            const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
            DibBitsOffset = 0xBEEF;
            const PackedDib dib = DibReadHeaderFromMemory(cut.data(), static_cast<DWORD>(length));
            // The second condition matters for the last image only: its core header is complete at
            // 12 bytes, but lengths 12 and 13 are refused because they are shorter than a 14-byte
            // file header.
            EXPECT_EQ(dib != 0, length >= headerOnly && length >= 14) << "length " << length;
            if (dib != 0) {
                // No image has a gap behind its table, so the bits begin exactly where the headers
                // and table end.
                EXPECT_EQ(DibBitsOffset, headerOnly);
                GlobalFree(dib);
            } else {
                EXPECT_EQ(DibBitsOffset, 0xBEEFu);
            }
        }
    }
}

}  // namespace
