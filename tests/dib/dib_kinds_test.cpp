// Kinds of pixels beyond the documented ones (0, 2, 3, 16 and 32 bits, bit fields): read, written
// and given a palette by the colour count like any other; converted and drawn where the platform
// takes them (16 and 32 bits), with bit-field masks part of the block where the file has them.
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

TEST_F(DibKindsTest, OtherKindsAreReadWrittenAndDrawnWhereThePlatformTakesThem) {
    const KindCase cases[] = {
        {"8 bits: the control", 8, BI_RGB, 256, true},
        {"0 bits", 0, BI_RGB, 1, false},
        {"2 bits", 2, BI_RGB, 4, false},
        {"3 bits", 3, BI_RGB, 8, false},
        {"16 bits", 16, BI_RGB, 0, true},
        {"16 bits, bit fields", 16, kBitFields, 0, true},
        {"32 bits", 32, BI_RGB, 0, true},
        {"32 bits, bit fields", 32, kBitFields, 0, true},
    };
    const std::filesystem::path in = dir_.Path("in.bmp");
    const std::filesystem::path out = dir_.Path("out.bmp");
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t stride = (4u * c.bit_count + 31u) / 32u * 4u;
        const Info info{.width = 4, .height = 3, .bitCount = c.bit_count, .compression = c.compression};
        const Bytes table = Quads(c.colors, 5);
        const Bytes bits = Pattern(3 * stride, 6);
        // The masks stand between the header and the colour table.
        const Bytes masks = c.compression == kBitFields ? kMasks565 : Bytes{};
        Bytes file = FileHeader(0, static_cast<std::uint32_t>(14 + 40 + masks.size() + table.size()));
        Append(file, InfoHeader(info));
        Append(file, masks);
        Append(file, table);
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
        Append(block, masks);
        Append(block, table);
        Append(block, bits);
        EXPECT_EQ(BytesOf(dib), block) << "header, masks, table and bits";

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

// The masks behind a 40-byte header go into the block before the colour table, with or without
// a file header, and the colour table and bits follow them; a header long enough holds them
// itself, and BI_ALPHABITFIELDS stores a fourth. DibToFile places bfOffBits behind them all.
TEST_F(DibKindsTest, MasksStandBetweenTheHeaderAndTheColourTable) {
    struct Case {
        const char* name;
        std::uint32_t header_size;
        std::uint32_t compression;
        std::size_t mask_bytes;  // behind the header
    };
    const Bytes masks8888 = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    for (const Case& c : {Case{"40-byte header", 40, kBitFields, 12}, Case{"alpha bit fields", 40, 6, 16},
                          Case{"52-byte header", 52, kBitFields, 0}, Case{"56-byte header, alpha", 56, 6, 0},
                          Case{"V4 header", 108, kBitFields, 0}}) {
        for (const bool fileHeader : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (fileHeader ? ", file header" : ""));
            Bytes header = InfoHeader(
                {.size = 40, .width = 3, .height = -2, .bitCount = 32, .compression = c.compression, .clrUsed = 2});
            header[0] = static_cast<std::uint8_t>(c.header_size);
            Bytes extra(c.header_size - 40, 0);
            std::copy_n(masks8888.begin(), std::min(extra.size(), masks8888.size()), extra.begin());
            Append(header, extra);
            const Bytes behind = Slice(masks8888, 0, c.mask_bytes);
            const Bytes table = Quads(2, 7);
            const Bytes bits = Pattern(24, 3);
            Bytes image;
            if (fileHeader) {
                image = FileHeader(0, static_cast<std::uint32_t>(14 + header.size() + behind.size() + table.size()));
            }
            Append(image, header);
            Append(image, behind);
            Append(image, table);
            Append(image, bits);
            const std::filesystem::path path = dir_.Path("masks.bmp");
            test_files::WriteBytes(path, image);
            const PackedDib dib = DibFromFile(path.string().c_str());
            ASSERT_NE(dib, 0);
            Bytes expected = header;
            expected[20] = 24;  // biSizeImage, from the three by two pixels
            Append(expected, behind);
            Append(expected, table);
            Append(expected, bits);
            EXPECT_EQ(BytesOf(dib), expected);

            const std::filesystem::path out = dir_.Path("out.bmp");
            ASSERT_EQ(DibToFile(out.string().c_str(), dib), TRUE);
            const Bytes written = test_files::ReadBytes(out);
            const std::uint32_t offBits = written[10] | std::uint32_t{written[11]} << 8;
            EXPECT_EQ(offBits, 14 + c.header_size + c.mask_bytes + 8);
            EXPECT_EQ(Slice(written, offBits, 24), bits);
            GlobalFree(dib);
        }
    }
}

}  // namespace
