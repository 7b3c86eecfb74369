// Kinds of pixels beyond those the platform converts and draws (0, 2, 3, 16 and 32 bits, bit
// fields): read, written and given a palette by the colour count like any other, but neither
// converted to a bitmap nor drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/gdi_test_support.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

class DibKindsTest : public PlatformTest {
protected:
    test_files::ScratchDir dir_;
};

// The compression of bit-field bitmaps, which the platform does not name.
constexpr std::uint32_t kBitFields = 3;

// The masks of a 5-6-5 bit-field bitmap, as they follow a 40-byte header.
const Bytes kMasks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};

struct KindCase {
    const char* name;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::size_t colors;  // the colour count of the header
    bool drawn;          // a kind the platform converts and draws
};

TEST_F(DibKindsTest, OtherKindsAreReadAndWrittenButNotConvertedOrDrawn) {
    const KindCase cases[] = {
        {"8 bits: the control", 8, BI_RGB, 256, true},
        {"0 bits", 0, BI_RGB, 1, false},
        {"2 bits", 2, BI_RGB, 4, false},
        {"3 bits", 3, BI_RGB, 8, false},
        {"16 bits", 16, BI_RGB, 0, true},
        {"16 bits, bit fields", 16, kBitFields, 0, false},
        {"32 bits", 32, BI_RGB, 0, true},
        {"32 bits, bit fields", 32, kBitFields, 0, false},
    };
    const std::filesystem::path in = dir_.Path("in.bmp");
    const std::filesystem::path out = dir_.Path("out.bmp");
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t stride = (4u * c.bit_count + 31u) / 32u * 4u;
        const Info info{.width = 4, .height = 3, .bitCount = c.bit_count, .compression = c.compression};
        const Bytes table = Quads(c.colors, 5);
        const Bytes bits = Pattern(3 * stride, 6);
        // The masks stand between the header and the bits, which bfOffBits places behind them.
        const Bytes gap = c.compression == kBitFields ? kMasks565 : Bytes{};
        Bytes file = FileHeader(0, static_cast<std::uint32_t>(14 + 40 + table.size() + gap.size()));
        Append(file, InfoHeader(info));
        Append(file, table);
        Append(file, gap);
        Append(file, bits);
        test_files::WriteBytes(in, file);

        const PackedDib dib = DibFromFile(in.string().c_str());
        ASSERT_NE(dib, 0);
        Bytes block = InfoHeader({.width = 4,
                                  .height = 3,
                                  .bitCount = c.bit_count,
                                  .compression = c.compression,
                                  .sizeImage = 3 * stride,
                                  .clrUsed = static_cast<std::uint32_t>(c.colors)});
        Append(block, table);
        Append(block, bits);
        EXPECT_EQ(BytesOf(dib), block) << "header, table and bits; the masks are not part of a block";

        ASSERT_EQ(DibToFile(out.string().c_str(), dib), TRUE);
        const PackedDib back = DibFromFile(out.string().c_str());
        ASSERT_NE(back, 0);
        EXPECT_EQ(BytesOf(back), block) << "written and read back unchanged";
        GlobalFree(back);

        const HPALETTE palette = DibMakePalette(static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib)));
        GlobalUnlock(dib);
        EXPECT_EQ(palette != 0 ? GetPaletteEntries(palette, 0, 0, nullptr) : 0u, c.colors);
        if (palette != 0) DeleteObject(palette);

        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        EXPECT_EQ(bitmap != 0, c.drawn);
        if (bitmap != 0) DeleteObject(bitmap);
        const gdi_test::Picture grey = {"----", "----", "----"};
        gdi_test::Canvas canvas(grey);
        EXPECT_EQ(DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS),
                  c.drawn ? TRUE : FALSE);
        if (!c.drawn) {
            EXPECT_EQ(canvas.picture(), grey) << "nothing drawn";
        }
        GlobalFree(dib);
    }
}

// Without a bfOffBits to skip them, the masks behind a 40-byte header are where the bits begin.
TEST_F(DibKindsTest, MasksWithoutAFileHeaderAreTakenAsTheFirstBits) {
    Bytes image = InfoHeader({.width = 4, .height = 3, .bitCount = 16, .compression = kBitFields});
    Append(image, kMasks565);
    Append(image, Pattern(24, 6));
    const std::filesystem::path path = dir_.Path("masks.bmp");
    test_files::WriteBytes(path, image);
    const PackedDib dib = DibFromFile(path.string().c_str());
    ASSERT_NE(dib, 0);
    EXPECT_EQ(Slice(BytesOf(dib), 40, 24), Slice(image, 40, 24));
    GlobalFree(dib);
}

}  // namespace
