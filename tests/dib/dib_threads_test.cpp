// Several threads using the DIB module at once, each on DIBs and files of its own: every cycle
// reads its file, converts the DIB to a bitmap, captures the bitmap again and writes the DIB
// back, and every thread sees exactly its own bytes and pixels throughout.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/dib_rows.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

class DibThreadsTest : public PlatformTest {};

struct Picture {
    UINT bitCount;
    std::int32_t width;  // off every row alignment, so that each thread's rows pad differently
    std::int32_t height;
};

// A DIB of the picture's form, colour table and bits from the seed.
Bytes PictureBytes(const Picture& picture, std::uint8_t seed) {
    Bytes bytes = InfoHeader(
        {.width = picture.width, .height = picture.height, .bitCount = static_cast<std::uint16_t>(picture.bitCount)});
    if (picture.bitCount <= 8) Append(bytes, Quads(std::size_t{1} << picture.bitCount, seed));
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(picture.width), picture.bitCount);
    Append(bytes, Pattern(stride * static_cast<std::size_t>(picture.height), seed));
    return bytes;
}

// What a 24-bit capture of the DIB's bitmap holds.
Bytes CapturedPixels(PackedDib dib) {
    const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
    if (bitmap == 0) return {};
    const PackedDib captured = BitmapToDib(bitmap, 24, BI_RGB, 0, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    Bytes pixels = captured != 0 ? BytesOf(captured) : Bytes{};
    if (captured != 0) GlobalFree(captured);
    return pixels;
}

// The cycles of one thread; the first cycle that goes wrong, or an empty string.
std::string RunCycles(const std::string& path, const Bytes& original, const Bytes& pixels, int cycles) {
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::string at = " in cycle " + std::to_string(cycle);
        const PackedDib dib = DibFromFile(path.c_str());
        if (dib == 0) return "read failed" + at;
        const bool sameBytes = BytesOf(dib) == original;
        const bool samePixels = CapturedPixels(dib) == pixels;
        const bool written = DibToFile(path.c_str(), dib) != FALSE;
        GlobalFree(dib);
        if (!sameBytes) return "other bytes read" + at;
        if (!samePixels) return "other pixels captured" + at;
        if (!written) return "write failed" + at;
    }
    return {};
}

TEST_F(DibThreadsTest, ThreadsReadConvertCaptureAndWriteTheirOwnDibsAtOnce) {
    const Picture pictures[] = {{1, 61, 17}, {4, 37, 23}, {8, 45, 19}, {24, 29, 31},
                                {1, 9, 40},  {4, 130, 5}, {8, 3, 64},  {24, 77, 11}};
    constexpr int kCycles = 25;
    const test_files::ScratchDir scratch;
    // What one thread alone reads and captures from each file.
    std::vector<std::string> paths;
    std::vector<Bytes> originals;
    std::vector<Bytes> pixels;
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        paths.push_back(scratch.Path("thread" + std::to_string(i) + ".bmp").string());
        const PackedDib made = BlockOf(PictureBytes(pictures[i], static_cast<std::uint8_t>(i + 1)));
        ASSERT_TRUE(DibToFile(paths.back().c_str(), made));
        GlobalFree(made);
        const PackedDib dib = DibFromFile(paths.back().c_str());
        ASSERT_NE(dib, 0);
        originals.push_back(BytesOf(dib));
        pixels.push_back(CapturedPixels(dib));
        ASSERT_FALSE(pixels.back().empty());
        GlobalFree(dib);
    }

    std::vector<std::string> failures(std::size(pictures));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        threads.emplace_back([&, i] { failures[i] = RunCycles(paths[i], originals[i], pixels[i], kCycles); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(test_files::ReadBytes(paths[i]).size(), originals[i].size() + sizeof(BITMAPFILEHEADER));
    }
}

}  // namespace
