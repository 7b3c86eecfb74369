// Loading DIBs from resources of hand-made modules, with the resource's length as the bound.
#include <cstring>
#include <filesystem>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"

#ifdef ORX_HAVE_PROGRAM_MODULE
#include "program_module.h"
#endif

namespace {

using namespace dib_images;

// Loads DIBs through DibFromResource from modules put together in memory and compares the finished
// blocks with the resource bytes. The fixture's Load turns a list of images into resources
// numbered from 1 under this type, creates an instance from them, and FromResource then loads one
// by number. The fixture keeps images, records and module as members for as long as the instance
// exists, and TearDown destroys the instance. The tests cover complete loads, missing resources,
// and resources whose headers or bits reach past their length.
constexpr WORD kType = 500;

// A module whose resources 1, 2, ... hold the given images, created as an instance for one test.
class DibResourceTest : public PlatformTest {
protected:
    // To be called once per test: records_ is only appended to, and TearDown destroys just the
    // last instance. The images are moved into the member first because the records hold spans
    // over those bytes and copy nothing.
    HINSTANCE Load(std::vector<Bytes> images) {
        images_ = std::move(images);
        for (std::size_t i = 0; i < images_.size(); ++i) {
            records_.push_back(platform::ResourceRecord{kType, nullptr, static_cast<WORD>(i + 1), nullptr, RES_MOVEABLE,
                                                        std::span<const BYTE>(images_[i])});
        }
        // Built after the loop, when records_ has its final content and no longer grows.
        module_ = platform::ModuleRecord{"dibtest", "", 0x030A, 1024, 8192, true, records_, {}};
        instance_ = platform::CreateInstance(module_);
        return instance_;
    }
    // The instance goes before the base class tears down and before the members holding its bytes
    // are destroyed. It is 0 if the test never got as far as creating one.
    void TearDown() override {
        if (instance_ != 0) platform::DestroyInstance(instance_);
        PlatformTest::TearDown();
    }
    PackedDib FromResource(WORD id) { return DibFromResource(instance_, MAKEINTRESOURCE(id), MAKEINTRESOURCE(kType)); }

    std::vector<Bytes> images_;
    std::vector<platform::ResourceRecord> records_;
    platform::ModuleRecord module_{};
    HINSTANCE instance_ = 0;
};

TEST_F(DibResourceTest, CompletesTheBlockFromTheResourceBits) {
    // bitsCount doubles as the expected biSizeImage. The block has no file header and no gap: with
    // 30 bytes between table and bits, the resource has its bits at 14 + 40 + 30 = 84, but the
    // block is 40 + 24 = 64 bytes.
    struct Case {
        const char* what;
        Bytes image;
        DWORD bitsAt;  // in the resource
        DWORD bitsCount;
        DWORD blockSize;
    };
    Info picture{
        .width = 192, .height = 560, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 48880, .clrUsed = 256};
    Info noSize{.width = 5, .height = 3, .bitCount = 8, .clrUsed = 16};
    Info rgb{.width = 3, .height = 2, .bitCount = 24, .sizeImage = 24};
    const std::vector<Case> cases = {
        {"the picture: file header, RLE8", Image(InfoHeader(picture), Quads(256, 1), Pattern(48880, 2), true), 1078,
         48880, 49944},
        {"no file header", Image(InfoHeader(noSize), Quads(16, 3), Pattern(24, 4), false), 40 + 64, 24, 40 + 64 + 24},
        {"biSizeImage 0 takes the image size", Image(InfoHeader(noSize), Quads(16, 3), Pattern(24, 4), true), 118, 24,
         128},
        {"bfOffBits beyond the table", Image(InfoHeader(rgb), {}, Pattern(24, 5), true, 30), 14 + 40 + 30, 24, 64},
    };
    std::vector<Bytes> images;
    for (const Case& c : cases) images.push_back(c.image);
    ASSERT_NE(Load(images), 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const PackedDib dib = FromResource(static_cast<WORD>(i + 1));
        ASSERT_NE(dib, 0);
        const Bytes block = BytesOf(dib);
        ASSERT_EQ(block.size(), c.blockSize);
        const BITMAPINFOHEADER header = HeaderOf(dib);
        EXPECT_EQ(header.biSizeImage, c.bitsCount);
        // The bits fill the end of the block. For the RLE8 picture they start at 49944 - 48880 =
        // 1064, which is 14 less than in the resource because the file header is gone.
        EXPECT_EQ(Slice(block, c.blockSize - c.bitsCount, c.bitsCount), Slice(c.image, c.bitsAt, c.bitsCount));
        GlobalFree(dib);
    }
}

TEST_F(DibResourceTest, PictureKeepsItsCompression) {
    Info picture{
        .width = 192, .height = 560, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 48880, .clrUsed = 256};
    ASSERT_NE(Load({Image(InfoHeader(picture), Quads(256, 1), Pattern(48880, 2), true)}), 0);
    platform::testing::StartRecording();
    const PackedDib dib = FromResource(1);
    ASSERT_NE(dib, 0);
    const auto resizes = platform::testing::RecordedCallsOf(platform::testing::Call::GlobalReAlloc);
    ASSERT_EQ(resizes.size(), 1u) << "one resize, to the block size";
    // The second argument is the new size: 40 header bytes, 1024 for the table and 48880 for the
    // bits.
    EXPECT_EQ(resizes[0].args[1], 49944);
    const BITMAPINFOHEADER header = HeaderOf(dib);
    EXPECT_EQ(header.biCompression, BI_RLE8);
    EXPECT_EQ(header.biClrUsed, 256u);
    GlobalFree(dib);
}

TEST_F(DibResourceTest, MissingResourceGivesZeroAndAllocatesNothing) {
    ASSERT_NE(Load({Image(CoreHeader(1, 1, 24), {}, Pattern(4, 1), false)}), 0);
    EXPECT_EQ(FromResource(7), 0);
    // Number 1 exists, but under kType, so the type has to match as well as the number.
    EXPECT_EQ(DibFromResource(instance_, MAKEINTRESOURCE(1), MAKEINTRESOURCE(kType + 1)), 0);
    // Has to come before the successful load below, which does allocate.
    EXPECT_EQ(platform::testing::CallCount(platform::testing::Call::GlobalAlloc), 0u);
    const PackedDib tiny = FromResource(1);
    EXPECT_NE(tiny, 0) << "a 16-byte core DIB fits its resource";
    GlobalFree(tiny);
}

// The resource's length bounds every read: headers, table and DibBitsOffset + biSizeImage.
TEST_F(DibResourceTest, RefusesResourcesThatEndEarly) {
    Info info{.size = 48, .width = 4, .height = 2, .bitCount = 8, .clrUsed = 4};
    // The whole resource is 14 + 48 + 16 + 6 + 8 = 92 bytes: file header, long header, four
    // colours, gap and bits.
    const Bytes whole = Image(InfoHeader(info), Quads(4, 1), Pattern(8, 2), true, 6);
    std::vector<Bytes> cuts;
    for (std::size_t length = 0; length <= whole.size(); ++length) cuts.push_back(Slice(whole, 0, length));
    ASSERT_NE(Load(cuts), 0);
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        const PackedDib dib = FromResource(static_cast<WORD>(length + 1));
        // Unlike the bounded header read, a load needs the bits too, so even one byte less than
        // the whole is refused.
        EXPECT_EQ(dib != 0, length == whole.size()) << "resource of " << length << " bytes";
        GlobalFree(dib);
    }
}

TEST_F(DibResourceTest, RefusesBitsOutsideTheResource) {
    // Here the bits start inside the resource, but the claimed size runs far beyond its 24 bytes
    // of bits; in the second image the size is fine and the start is not.
    Info lying{.width = 4, .height = 2, .bitCount = 24, .sizeImage = 0x7FFF0000u};
    Info farBits{.width = 4, .height = 2, .bitCount = 24};
    // bfOffBits occupies bytes 10 to 13 with the low byte first, so changing byte 13 turns offset
    // 54 into 0x7F000036.
    Bytes offBitsPastEnd = Image(InfoHeader(farBits), {}, Pattern(24, 3), true);
    offBitsPastEnd[13] = 0x7F;  // bfOffBits far behind the end: the bits would start there
    ASSERT_NE(Load({Image(InfoHeader(lying), {}, Pattern(24, 3), true), offBitsPastEnd}), 0);
    DibBitsOffset = 0;
    EXPECT_EQ(FromResource(1), 0);
    EXPECT_EQ(FromResource(2), 0);
}

#ifdef ORX_HAVE_PROGRAM_MODULE
TEST_F(DibResourceTest, ProgramPictureLoadsIntoOneBlock) {
    const platform::ModuleRecord& program = ProgramModule();
    Bytes resource;
    for (const platform::ResourceRecord& record : program.resources) {
        if (record.type_id == RT_PICTURE && record.name_id == IDR_PICTURE)
            resource.assign(record.bytes.begin(), record.bytes.end());
    }
    // The file header has to be there, as bfOffBits is read from it below.
    ASSERT_GT(resource.size(), 14u);
    // This instance does not come from Load, so the fixture does not know it and the test destroys
    // it itself.
    const HINSTANCE instance = platform::CreateInstance(program);
    ASSERT_NE(instance, 0);
    const PackedDib dib = DibFromResource(instance, MAKEINTRESOURCE(IDR_PICTURE), MAKEINTRESOURCE(RT_PICTURE));
    ASSERT_NE(dib, 0);
    const BITMAPINFOHEADER header = HeaderOf(dib);
    EXPECT_EQ(header.biWidth, 192);
    EXPECT_EQ(header.biHeight, 560);
    EXPECT_EQ(header.biClrUsed, 256u);
    ASSERT_EQ(GlobalSize(dib), 40u + 1024u + header.biSizeImage);
    // Puts bfOffBits together from its three low bytes, which is enough for offsets below 16 MiB.
    const std::size_t offBits = resource[10] | std::size_t{resource[11]} << 8 | std::size_t{resource[12]} << 16;
    // In the block the bits follow 40 header bytes and 256 * 4 table bytes, hence 1064.
    EXPECT_EQ(Slice(BytesOf(dib), 1064, header.biSizeImage), Slice(resource, offBits, header.biSizeImage));
    GlobalFree(dib);
    platform::DestroyInstance(instance);
}
#endif

}  // namespace
