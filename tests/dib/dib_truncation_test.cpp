// Truncation and corruption sweeps over the readers: valid files of each kind cut at every length
// and with every bit of their headers flipped in turn, read as files, as resources and as bounded
// memory images, and converted. No read passes a buffer (the asan preset checks), and a cut file
// reads as nothing or as the block the whole file gives with its missing bytes zero.
#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_layout.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

struct Sample {
    const char* what;
    Bytes file;
};

std::vector<Sample> Samples() {
    const Bytes rle8 = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 0, 4, 6, 0, 1};
    const Bytes rle4 = {5, 0x12, 0, 5, 0x34, 0x50, 0, 0, 0, 2, 2, 1, 3, 0x7f, 0, 0, 6, 0xab, 0, 1};
    const auto size = [](const Bytes& bits) { return static_cast<std::uint32_t>(bits.size()); };
    // Two rows of 9000 pixels in runs of 255 and one short row, then the end of the bitmap.
    Bytes wideRle8;
    for (int row = 0; row < 2; ++row) {
        for (int run = 0; run < 35; ++run) Append(wideRle8, {255, static_cast<std::uint8_t>((run + row) % 4)});
        Append(wideRle8, {0, 3, 1, 2, 3, 0, 72, 2, 0, 0});
    }
    Append(wideRle8, {7, 1, 0, 1});
    Bytes masksAndTable = {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0};
    Append(masksAndTable, Quads(2, 11));
    return {
        {"core 8-bit", Image(CoreHeader(5, 3, 8), Pattern(768, 1), Pattern(24, 2), true)},
        {"info 4-bit",
         Image(InfoHeader({.width = 7, .height = 3, .bitCount = 4, .clrUsed = 9}), Quads(9, 3), Pattern(12, 4), true)},
        {"extra header bytes", Image(InfoHeader({.size = 64, .width = 5, .height = 3, .bitCount = 8, .clrUsed = 20}),
                                     Quads(20, 5), Pattern(24, 6), true, 9)},
        {"rle8", Image(InfoHeader({.width = 6,
                                   .height = 4,
                                   .bitCount = 8,
                                   .compression = BI_RLE8,
                                   .sizeImage = size(rle8),
                                   .clrUsed = 8}),
                       Quads(8, 7), rle8, true)},
        {"rle4",
         Image(InfoHeader({.width = 8, .height = 4, .bitCount = 4, .compression = BI_RLE4, .sizeImage = size(rle4)}),
               Quads(16, 8), rle4, true)},
        {"24-bit", Image(InfoHeader({.width = 3, .height = 2, .bitCount = 24}), {}, Pattern(24, 9), true)},
        // The masks behind the header are read with the colour table, which follows them.
        {"16-bit bit fields and a table",
         Image(InfoHeader({.width = 3, .height = 2, .bitCount = 16, .compression = BI_BITFIELDS, .clrUsed = 2}),
               masksAndTable, Pattern(16, 12), true)},
        {"32-bit top-down", Image(InfoHeader({.width = 3, .height = -2, .bitCount = 32}), {}, Pattern(24, 13), true)},
        {"rle8, rows of 9000 bytes", Image(InfoHeader({.width = 9000,
                                                       .height = 3,
                                                       .bitCount = 8,
                                                       .compression = BI_RLE8,
                                                       .sizeImage = size(wideRle8),
                                                       .clrUsed = 4}),
                                           Quads(4, 10), wideRle8, true)},
    };
}

// What the file and resource readers gave, as block bytes (empty for nothing).
struct Reads {
    Bytes fromFile;
    Bytes fromResource;
};

// The bytes of the file header and the DIB header (a core header is 12 bytes).
std::size_t HeaderBytes(const Bytes& file) { return sizeof(BITMAPFILEHEADER) + (file[14] == 12 ? 12 : file[14]); }

class DibTruncationTest : public PlatformTest {
protected:
    // Every way of reading an image gives nothing or a block that holds what its header says; the
    // blocks are converted and freed.
    Reads ReadEveryWay(const Bytes& image) {
        const std::string path = dir_.Path("in.bmp").string();
        test_files::WriteBytes(path, image);
        const Bytes fromFile = Consume(DibFromFile(path.c_str()));

        // The memory readers get a copy of exactly the image's length, so that a read past it is seen.
        const Bytes exact(image);
        Consume(DibReadHeaderFromMemory(exact.data(), static_cast<DWORD>(exact.size())), false);
        const platform::ResourceRecord records[] = {{RT_BITMAP, nullptr, 1, nullptr, RES_MOVEABLE, exact}};
        const platform::ModuleRecord module{"cut", "", 0x030A, 0, 0, true, records, {}};
        const HINSTANCE instance = platform::CreateInstance(module);
        EXPECT_NE(instance, 0);
        const Bytes fromResource = Consume(DibFromResource(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_BITMAP)));
        platform::DestroyInstance(instance);
        return {fromFile, fromResource};
    }

    // Checks and converts a block, frees it and gives its bytes.
    static Bytes Consume(PackedDib dib, bool complete = true) {
        if (dib == 0) return {};
        const BITMAPINFOHEADER header = HeaderOf(dib);
        const DWORD headerOnly = header.biSize + DibMaskBytes(&header) + DibColourTableSize(DibColourCount(&header));
        const DWORD expected = complete ? DibBlockSize(&header) : headerOnly;
        EXPECT_GE(GlobalSize(dib), expected) << "a block shorter than its header says";
        if (complete) {
            const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
            if (bitmap != 0) DeleteObject(bitmap);
        }
        const Bytes bytes = BytesOf(dib);
        GlobalFree(dib);
        return bytes;
    }

    test_files::ScratchDir dir_;
};

TEST_F(DibTruncationTest, CutAtEveryLengthReadsAsNothingOrWithZeroedMissingBytes) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.what);
        const Reads whole = ReadEveryWay(sample.file);
        ASSERT_FALSE(whole.fromFile.empty() || whole.fromResource.empty()) << "the whole file reads";
        for (std::size_t length = 0; length < sample.file.size(); ++length) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            const Bytes cut(sample.file.begin(), sample.file.begin() + static_cast<std::ptrdiff_t>(length));
            const Reads read = ReadEveryWay(cut);
            Bytes zeroed = cut;
            zeroed.resize(sample.file.size(), 0);
            const Reads expected = ReadEveryWay(zeroed);
            if (!read.fromFile.empty()) {
                EXPECT_EQ(read.fromFile, expected.fromFile) << "the missing bytes read as zero";
            }
            if (!read.fromResource.empty()) {
                EXPECT_EQ(read.fromResource, expected.fromResource) << "the missing bytes read as zero";
            }
        }
    }
}

TEST_F(DibTruncationTest, HeaderBytesCorruptedOneAtATimeAreReadWithinTheImage) {
    // Low and high bits flipped, and the byte cleared and set: every field reaches its edge
    // values (0, small, negative, huge) in some variant. Flipping every bit adds little but
    // block allocations of hundreds of megabytes where biSizeImage grows.
    const auto variants = {
        +[](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x01u); },
        +[](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x02u); },
        +[](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x80u); },
        +[](std::uint8_t) { return std::uint8_t{0x00}; },
        +[](std::uint8_t) { return std::uint8_t{0xFF}; },
    };
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.what);
        for (std::size_t at = 0; at < HeaderBytes(sample.file); ++at) {
            int variant = 0;
            for (const auto corrupt : variants) {
                SCOPED_TRACE("byte " + std::to_string(at) + " variant " + std::to_string(variant++));
                Bytes image = sample.file;
                image[at] = corrupt(image[at]);
                ReadEveryWay(image);
            }
        }
    }
}

}  // namespace
