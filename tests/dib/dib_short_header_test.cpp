// Blocks whose biSize is not that of a header a block can hold (below 40 bytes, a core header
// included, or with a low word that points back into the header): every operation that takes a
// block refuses one with its failure result and leaves its bytes as they were.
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

class DibShortHeaderTest : public PlatformTest {
protected:
    test_files::ScratchDir dir_;
};

// A 4 x 2, 8-bit header whose biSize says `size`.
Bytes HeaderSaying(std::uint32_t size) {
    Bytes header = InfoHeader({.width = 4, .height = 2, .bitCount = 8});
    header[0] = static_cast<std::uint8_t>(size);
    header[1] = static_cast<std::uint8_t>(size >> 8);
    header[2] = static_cast<std::uint8_t>(size >> 16);
    header[3] = static_cast<std::uint8_t>(size >> 24);
    return header;
}

struct HeaderCase {
    const char* name;
    Bytes header;
    bool valid;
};

TEST_F(DibShortHeaderTest, EveryOperationOnABlockRefusesAHeaderShorterThan40Bytes) {
    // A core header as a source holds it, with its triples: 8 bits gives 256 of them.
    Bytes core = CoreHeader(4, 2, 8);
    Append(core, Pattern(3 * 256, 4));
    const HeaderCase cases[] = {
        {"biSize 40: the control", HeaderSaying(40), true},
        {"a core header", core, false},
        {"biSize 12 on an info header", HeaderSaying(12), false},
        {"biSize 0", HeaderSaying(0), false},
        {"biSize 16", HeaderSaying(16), false},
        {"biSize 39", HeaderSaying(39), false},
        {"biSize 65552: its low word is 16", HeaderSaying(0x10010), false},
    };
    const std::filesystem::path path = dir_.Path("out.bmp");
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Room behind the header for a 256-entry table and the bits, wherever biSize puts them.
        Bytes bytes = c.header;
        Append(bytes, Pattern(1024 + 8, 3));
        const PackedDib dib = BlockOf(bytes);
        ASSERT_NE(dib, 0);
        std::filesystem::remove(path);

        const BOOL asIndices = DibRebuildColorTable(dib, 0, DIB_PAL_COLORS);
        const BOOL asColours = DibRebuildColorTable(dib, 0, DIB_RGB_COLORS);
        const HPALETTE palette = DibMakePalette(static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib)));
        GlobalUnlock(dib);
        const BOOL written = DibToFile(path.string().c_str(), dib);
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        gdi_test::Canvas canvas(gdi_test::Picture{"----", "----"});
        const BOOL drawn = DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS);

        EXPECT_EQ(asIndices, c.valid ? TRUE : FALSE);
        EXPECT_EQ(asColours, c.valid ? TRUE : FALSE);
        EXPECT_EQ(palette != 0, c.valid);
        EXPECT_EQ(written, c.valid ? TRUE : FALSE);
        EXPECT_EQ(std::filesystem::exists(path), c.valid) << "a refused block creates no file";
        EXPECT_EQ(bitmap != 0, c.valid);
        EXPECT_EQ(drawn, c.valid ? TRUE : FALSE);
        if (!c.valid) {
            EXPECT_EQ(BytesOf(dib), bytes) << "the block is left as it was";
            EXPECT_EQ(canvas.picture(), (gdi_test::Picture{"----", "----"})) << "nothing drawn";
        }
        if (palette != 0) DeleteObject(palette);
        if (bitmap != 0) DeleteObject(bitmap);
        GlobalFree(dib);
    }
}

}  // namespace
