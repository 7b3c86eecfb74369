// A soak: thousands of read, convert, capture and write cycles leave the live-handle and lock
// counters where they started, and the last cycle writes what the first one did.
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;
using platform::testing::HandleKind;

constexpr int kCycles = 2000;

class DibSoakTest : public PlatformTest {};

std::size_t LiveTotal() {
    std::size_t total = 0;
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        total += platform::testing::LiveHandles(static_cast<HandleKind>(kind)) +
                 platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
    return total;
}

TEST_F(DibSoakTest, ReadConvertCaptureWriteCyclesLeaveTheCountersFlat) {
    test_files::ScratchDir dir;
    const std::string first = dir.Path("first.bmp").string();
    const std::string path = dir.Path("cycle.bmp").string();
    test_files::WriteBytes(path, Image(InfoHeader({.width = 23, .height = 9, .bitCount = 8, .clrUsed = 16}),
                                       Quads(16, 1), Pattern(24 * 9, 2), true));
    const std::size_t live = LiveTotal();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const PackedDib read = DibFromFile(path.c_str());
        const HBITMAP bitmap = DibToBitmap(read, 0, DIB_RGB_COLORS);
        // Alternate the capture between run-length and plain bits.
        const PackedDib captured = cycle % 2 == 0 ? BitmapToDib(bitmap, 8, BI_RLE8, 0, DIB_RGB_COLORS)
                                                  : BitmapToDib(bitmap, 24, BI_RGB, 0, DIB_RGB_COLORS);
        ASSERT_TRUE(read != 0 && bitmap != 0 && captured != 0) << "cycle " << cycle;
        ASSERT_EQ(DibToFile((cycle == 0 ? first : path).c_str(), captured), TRUE) << "cycle " << cycle;
        DeleteObject(bitmap);
        GlobalFree(captured);
        GlobalFree(read);
        if (cycle == 0) test_files::WriteBytes(path, test_files::ReadBytes(first));
        ASSERT_EQ(LiveTotal(), live) << "cycle " << cycle;
    }
    // Odd cycles write 24-bit captures of the 8-bit pictures the even ones wrote.
    const PackedDib last = DibFromFile(path.c_str());
    const PackedDib start = DibFromFile(first.c_str());
    const HBITMAP lastBitmap = DibToBitmap(last, 0, DIB_RGB_COLORS);
    const HBITMAP startBitmap = DibToBitmap(start, 0, DIB_RGB_COLORS);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 23; ++x) {
            ASSERT_EQ(platform::testing::BitmapPixel(lastBitmap, x, y),
                      platform::testing::BitmapPixel(startBitmap, x, y));
        }
    }
    DeleteObject(lastBitmap);
    DeleteObject(startBitmap);
    GlobalFree(last);
    GlobalFree(start);
}

}  // namespace
