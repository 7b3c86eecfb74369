// Headers outside the limits are refused by every reader, with nothing allocated or left open.
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

// Puts each bad header into a complete BMP image and offers it to the readers for memory,
// resources and files. The images are built first, because the resource records only point into
// them, and the module made from those records must exist before the loop. Every reader has to
// return 0, and the allocation count is checked once after all of them. Core and info headers go
// through the same loop.
class DibLimitsTest : public PlatformTest {
protected:
    test_files::ScratchDir dir_;
};

struct BadHeader {
    const char* what;
    Bytes header;
};

std::vector<BadHeader> BadHeaders() {
    Bytes size16 = InfoHeader({.width = 4, .height = 2, .bitCount = 8});
    size16[0] = 16;
    return {
        {"biSize 39", InfoHeader({.size = 39, .width = 4, .height = 2, .bitCount = 8})},
        {"biSize 16", size16},
        {"biSize 0", InfoHeader({.size = 0, .width = 4, .height = 2, .bitCount = 8})},
        {"biSize 65536", InfoHeader({.size = 65536, .width = 4, .height = 2, .bitCount = 24})},
        {"table past 64 KB", InfoHeader({.width = 4, .height = 2, .bitCount = 8, .clrUsed = 16374})},
        {"biClrUsed with upper bits", InfoHeader({.width = 4, .height = 2, .bitCount = 8, .clrUsed = 305402420})},
        {"width 0", InfoHeader({.width = 0, .height = 2, .bitCount = 8})},
        {"width -127", InfoHeader({.width = -127, .height = 2, .bitCount = 1})},
        {"rows of 65505 bits", InfoHeader({.width = 65505, .height = 2, .bitCount = 1})},
        {"3000000 x 2000000", InfoHeader({.width = 3000000, .height = 2000000, .bitCount = 24})},
        {"bit count 30000", InfoHeader({.width = 127, .height = 2, .bitCount = 30000})},
        {"height 0", InfoHeader({.width = 4, .height = 0, .bitCount = 8})},
        {"height -64, run-length (top-down)",
         InfoHeader({.width = 4, .height = -64, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 64})},
        {"height -32768 (top-down)", InfoHeader({.width = 4, .height = -32768, .bitCount = 8})},
        {"height 32768", InfoHeader({.width = 4, .height = 32768, .bitCount = 8})},
        {"core height -1", CoreHeader(4, 0xFFFF, 8)},
        {"bits of 2 GB", InfoHeader({.width = 4, .height = 2, .bitCount = 24, .sizeImage = 0x7FFFFFF0})},
    };
}

TEST_F(DibLimitsTest, EveryReaderRefuses) {
    const std::vector<BadHeader> headers = BadHeaders();
    std::vector<Bytes> images;
    for (const BadHeader& bad : headers) {
        // Room enough behind the header that no reader stops for lack of bytes.
        images.push_back(Image(bad.header, Pattern(2048, 1), Pattern(64, 2), true));
    }
    std::vector<platform::ResourceRecord> records;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The span refers to the image's bytes without copying them, so images must not change or
        // go away while the instance is in use. Names start at 1, matching the lookup in the loop
        // below.
        records.push_back({500, nullptr, static_cast<WORD>(i + 1), nullptr, 0, std::span<const BYTE>(images[i])});
    }
    const platform::ModuleRecord module{"limits", "", 0x030A, 0, 0, true, records, {}};
    const HINSTANCE instance = platform::CreateInstance(module);
    ASSERT_NE(instance, 0);

    for (std::size_t i = 0; i < headers.size(); ++i) {
        SCOPED_TRACE(headers[i].what);
        const Bytes& image = images[i];
        // A marker value: the memory readers must leave it alone when they refuse, so a caller
        // never sees an offset from a bad header.
        DibBitsOffset = 4321;
        EXPECT_EQ(DibReadHeaderFromMemory(image.data()), 0);
        // Skips the 14 bytes of file header, so the same bad header is met at the very start of
        // the data.
        EXPECT_EQ(DibReadHeaderFromMemory(image.data() + 14), 0) << "without file header";
        EXPECT_EQ(DibReadHeaderFromMemory(image.data(), static_cast<DWORD>(image.size())), 0);
        EXPECT_EQ(DibBitsOffset, 4321u);
        EXPECT_EQ(DibFromResource(instance, MAKEINTRESOURCE(static_cast<WORD>(i + 1)), MAKEINTRESOURCE(500)), 0);

        const std::string path = dir_.Path("bad.bmp").string();
        test_files::WriteBytes(path, image);
        EXPECT_EQ(DibFromFile(path.c_str()), 0);
        OFSTRUCT info;
        const HFILE handle = OpenFile(path.c_str(), &info, OF_READ);
        EXPECT_EQ(DibReadHeaderFromFile(handle), 0);
        // The reader is given an open handle and the test closes it, after a refusal as well.
        _lclose(handle);
    }
    // The count covers all headers and readers together, so a single allocation made before a
    // limit check would show here.
    EXPECT_EQ(platform::testing::CallCount(platform::testing::Call::GlobalAlloc), 0u) << "refused before allocating";
    platform::DestroyInstance(instance);
}

}  // namespace
