// Blank DIBs: their blocks, their default colour tables and the arguments they refuse.
#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"

namespace {

using namespace dib_images;

// Calls DibCreateBlank over tables of depths and sizes and checks the global memory block it
// returns. The first test expects a size of header plus colour table plus padded rows, then
// compares the header and the leading table bytes. The second expects 0 for refused arguments, and
// its closing allocation count covers the whole loop.
class DibBlankTest : public PlatformTest {};

// Entries of four bytes in the order blue, green, red, 0, so the second one, 0, 0, 128, 0, is dark
// red.
const Bytes kStandard16 = {
    0,   0,   0,   0,   0,   0, 128, 0,   0,   128, 0,   0,   0,   128, 128, 0, 128, 0,   0,   0,   128, 0,
    128, 0,   128, 128, 0,   0, 192, 192, 192, 0,   128, 128, 128, 0,   0,   0, 255, 0,   0,   255, 0,   0,
    0,   255, 255, 0,   255, 0, 0,   0,   255, 0,   255, 0,   255, 255, 0,   0, 255, 255, 255, 0,
};

// Rows are padded to 4 bytes: 10 pixels of 4 bits fill 5 bytes and are stored as 8, so that block
// is 40 + 64 + 10 * 8 = 184.
TEST_F(DibBlankTest, BlocksAndDefaultColours) {
    const struct {
        UINT bits;
        std::int16_t cx, cy;
        DWORD clrUsed;
        DWORD blockSize;
        Bytes table;
    } cases[] = {
        {1, 8, 8, 2, 80, {0, 0, 0, 0, 255, 255, 255, 0}},
        {4, 10, 10, 16, 184, kStandard16},
        {8, 100, 50, 256, 6064, kStandard16},
        {24, 3, 2, 0, 64, {}},
        {8, 8188, 1, 256, 40 + 1024 + 8188, kStandard16},
        {24, 2729, 32767, 0, 40 + 8188u * 32767u, {}},
        // Rows past 8188 bytes, at the old limit and the new ones.
        {24, 2730, 1, 0, 40 + 8192, {}},
        {8, 8189, 2, 256, 40 + 1024 + 2 * 8192, kStandard16},
        {4, 32767, 3, 16, 40 + 64 + 3 * 16384, kStandard16},
        {24, 32767, 5, 0, 40 + 5 * 98304, {}},
        // The other depths: the standard colours as far as the table reaches, no table above 8 bits.
        {0, 4, 2, 1, 44, {0, 0, 0, 0}},
        {2, 4, 2, 4, 40 + 16 + 2 * 4, Slice(kStandard16, 0, 16)},
        {3, 4, 2, 8, 40 + 32 + 2 * 4, Slice(kStandard16, 0, 32)},
        {16, 3, 2, 0, 40 + 2 * 8, {}},
        {32, 3, 2, 0, 40 + 2 * 12, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.cx << " x " << c.cy);
        const PackedDib dib = DibCreateBlank(c.bits, c.cx, c.cy);
        ASSERT_NE(dib, 0);
        ASSERT_EQ(GlobalSize(dib), c.blockSize);
        Bytes header = InfoHeader(
            {.width = c.cx, .height = c.cy, .bitCount = static_cast<std::uint16_t>(c.bits), .clrUsed = c.clrUsed});
        std::fill(header.begin() + 24, header.begin() + 32, 0);  // no densities
        const Bytes block = BytesOf(dib);
        EXPECT_EQ(Slice(block, 0, 40), header) << "biSizeImage and biClrImportant 0";
        // Only the bytes listed in the case are compared, so at 8 bits the first 16 of the 256
        // colours.
        EXPECT_EQ(Slice(block, 40, c.table.size()), c.table);
        GlobalFree(dib);
    }
}

// Some products only look small when cut short: 33 * 1986 is 65538, which is 2 in 16 bits. Rows of
// 32767 pixels at 24 bits take 98304 bytes, and 21846 is the first height that brings them to 2
// GB.
TEST_F(DibBlankTest, RefusesArgumentsOutsideTheLimits) {
    const struct {
        UINT bits;
        std::int16_t cx, cy;
    } cases[] = {
        {8, 0, 10},
        {8, -1, 10},
        {8, 10, 0},
        {8, 10, -1},
        {8, -32768, -32768},
        {1, 1, 1} /* accepted: the control */,
        {65535, 1, 1},
        {40000, 2, 1},
        {33, 1986, 1},
        // Bits of 2 GB or more.
        {24, 32767, 21846},
        {32, 32767, 32767},
    };
    for (const auto& c : cases) {
        const PackedDib dib = DibCreateBlank(c.bits, c.cx, c.cy);
        EXPECT_EQ(dib != 0, c.bits == 1) << c.bits << " bits, " << c.cx << " x " << c.cy;
        GlobalFree(dib);
    }
    // The single allocation belongs to the accepted control.
    EXPECT_EQ(platform::testing::CallCount(platform::testing::Call::GlobalAlloc), 1u) << "refused before allocating";
}

}  // namespace
