// Pictures whose rows pass 8188 bytes, made and checked by Pillow: a 6000 x 4000 24-bit photo
// through DibFromFile, DibToBitmap, BitmapToDib at 24 bits, RLE8 and RLE4, and DibToFile; 8- and
// 1-bit files 30000 pixels wide the same way at their own depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using dib_images::Bytes;
using dib_images::HeaderOf;

std::string Script() { return std::string(DIB_TEST_SOURCE_DIR) + "/pil_wide.py"; }

bool RunScript(const std::string& arguments) {
    return std::system(("/usr/bin/python3 '" + Script() + "' " + arguments).c_str()) == 0;
}

bool PillowAvailable() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// The pixels Pillow decodes from a BMP file, as RGB bytes top row first; empty when it fails.
Bytes PillowPixels(const test_files::ScratchDir& dir, const std::string& file) {
    const std::string out = dir.Path("pixels.rgb").string();
    if (!RunScript("pixels '" + file + "' '" + out + "'")) return {};
    Bytes pixels = test_files::ReadBytes(out);
    std::filesystem::remove(out);
    return pixels;
}

// The index of the table colour nearest to `colour`: least squared distance, the lowest index on
// a tie.
std::size_t NearestIndex(const std::vector<std::uint32_t>& table, std::uint32_t colour) {
    std::size_t nearest = 0;
    long best = -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        long distance = 0;
        for (unsigned shift = 0; shift < 24; shift += 8) {
            const long d = static_cast<long>((colour >> shift) & 0xFF) - static_cast<long>((table[i] >> shift) & 0xFF);
            distance += d * d;
        }
        if (best < 0 || distance < best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

// Every pixel of an RGB image mapped to the nearest colour of a DIB's colour table, as a capture
// through that table must give. Each colour is searched for once; the loop over the pixels uses
// plain pointers, as it runs unoptimised under the sanitizers too.
Bytes NearestInTable(const Bytes& rgb, PackedDib dib) {
    const Bytes block = dib_images::BytesOf(dib);
    const BITMAPINFOHEADER header = HeaderOf(dib);
    std::vector<std::uint32_t> table;
    for (DWORD i = 0; i < header.biClrUsed; ++i) {
        const std::uint8_t* quad = block.data() + header.biSize + 4 * i;
        table.push_back(std::uint32_t{quad[2]} << 16 | std::uint32_t{quad[1]} << 8 | quad[0]);
    }
    std::vector<std::uint16_t> known(1u << 24, 0);  // by colour: 1 + the nearest index, 0 until found
    std::uint16_t* nearestOf = known.data();
    Bytes mapped(rgb.size());
    const std::uint8_t* in = rgb.data();
    std::uint8_t* out = mapped.data();
    for (const std::uint8_t* end = in + rgb.size(); in != end; in += 3, out += 3) {
        const std::uint32_t colour = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        if (nearestOf[colour] == 0) nearestOf[colour] = static_cast<std::uint16_t>(1 + NearestIndex(table, colour));
        const std::uint32_t chosen = table[nearestOf[colour] - 1u];
        out[0] = static_cast<std::uint8_t>(chosen >> 16);
        out[1] = static_cast<std::uint8_t>(chosen >> 8);
        out[2] = static_cast<std::uint8_t>(chosen);
    }
    return mapped;
}

// The photo, read once for the suite: Pillow's pixels of the file, the block and its bitmap.
struct Photo {
    test_files::ScratchDir dir;
    Bytes pixels;
    PackedDib dib = 0;
    HBITMAP bitmap = 0;
};

class DibWidePhotoTest : public PlatformTest {
protected:
    static constexpr int kWidth = 6000;
    static constexpr int kHeight = 4000;

    static void SetUpTestSuite() {
        if (!PillowAvailable()) return;
        photo_ = std::make_unique<Photo>();
        const std::string file = photo_->dir.Path("photo.bmp").string();
        if (!RunScript("make-photo '" + file + "' " + std::to_string(kWidth) + " " + std::to_string(kHeight))) return;
        photo_->pixels = PillowPixels(photo_->dir, file);
        photo_->dib = DibFromFile(file.c_str());
        photo_->bitmap = DibToBitmap(photo_->dib, 0, DIB_RGB_COLORS);
    }
    static void TearDownTestSuite() {
        if (photo_ == nullptr) return;
        DeleteObject(photo_->bitmap);
        GlobalFree(photo_->dib);
        photo_.reset();
    }
    void SetUp() override {
        PlatformTest::SetUp();
        if (photo_ == nullptr) GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian's python3-pil)";
        ASSERT_EQ(photo_->pixels.size(), 3u * kWidth * kHeight) << "Pillow made and read the photo";
        ASSERT_NE(photo_->dib, 0) << "DibFromFile";
        ASSERT_NE(photo_->bitmap, 0) << "DibToBitmap";
    }

    // The photo captured in a format, written to a file and decoded by Pillow. The capture's
    // block goes to `kept` when asked for, else it is freed.
    Bytes CaptureThroughPillow(UINT bitCount, DWORD compression, PackedDib* kept = nullptr) {
        const PackedDib dib = BitmapToDib(photo_->bitmap, bitCount, compression, 0, DIB_RGB_COLORS);
        EXPECT_NE(dib, 0);
        if (dib == 0) return {};
        const BITMAPINFOHEADER header = HeaderOf(dib);
        EXPECT_EQ(header.biWidth, kWidth);
        EXPECT_EQ(header.biCompression, compression);
        const std::string file = photo_->dir.Path("capture.bmp").string();
        EXPECT_EQ(DibToFile(file.c_str(), dib), TRUE);
        Bytes pixels = PillowPixels(photo_->dir, file);
        if (kept != nullptr) {
            *kept = dib;
        } else {
            GlobalFree(dib);
        }
        return pixels;
    }

    // A capture through the default palette, as Pillow reads it: every pixel the nearest colour of
    // the capture's table.
    void ExpectNearestColours(UINT bitCount, DWORD compression, DWORD colours) {
        PackedDib dib = 0;
        const Bytes pixels = CaptureThroughPillow(bitCount, compression, &dib);
        ASSERT_NE(dib, 0);
        EXPECT_EQ(HeaderOf(dib).biClrUsed, colours);
        EXPECT_TRUE(pixels == NearestInTable(photo_->pixels, dib));
        GlobalFree(dib);
    }

    static std::unique_ptr<Photo> photo_;
};

std::unique_ptr<Photo> DibWidePhotoTest::photo_;

TEST_F(DibWidePhotoTest, At24BitsKeepsEveryPixel) {
    const BITMAPINFOHEADER read = HeaderOf(photo_->dib);
    EXPECT_EQ(read.biSizeImage, 18000u * kHeight) << "rows of 18000 bytes";
    EXPECT_TRUE(CaptureThroughPillow(24, BI_RGB) == photo_->pixels);
}

TEST_F(DibWidePhotoTest, AsRle8TakesTheNearestColoursOfTheDefaultPalette) { ExpectNearestColours(8, BI_RLE8, 256); }

// Pillow 9.4 reads an RLE4 absolute run of odd length one pixel short; the photo's tiles are
// 40 pixels of one standard colour at 4 bits, so its capture is made of encoded runs alone.
TEST_F(DibWidePhotoTest, AsRle4TakesTheNearestStandardColours) { ExpectNearestColours(4, BI_RLE4, 16); }

TEST_F(DibWidePhotoTest, DrawsShrunkWhole) {
    constexpr int kTargetWidth = 60;
    constexpr int kTargetHeight = 40;
    const HDC screen = GetDC(0);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP target = CreateCompatibleBitmap(screen, kTargetWidth, kTargetHeight);
    ReleaseDC(0, screen);
    const HGDIOBJ previous = SelectObject(dc, target);
    EXPECT_EQ(
        DibStretchDraw(dc, 0, 0, kTargetWidth, kTargetHeight, photo_->dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS),
        TRUE);
    SelectObject(dc, previous);
    // Nearest neighbour: target pixel (x, y) shows photo pixel (100 x, 100 y).
    for (int y = 0; y < kTargetHeight; ++y) {
        for (int x = 0; x < kTargetWidth; ++x) {
            const auto at = static_cast<std::size_t>(100 * y * kWidth + 100 * x);
            const std::uint8_t* rgb = photo_->pixels.data() + 3 * at;
            const std::uint32_t want = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
            ASSERT_EQ(platform::testing::BitmapPixel(target, x, y), want) << x << "," << y;
        }
    }
    DeleteObject(target);
    DeleteDC(dc);
}

class DibWideIndexedTest : public PlatformTest {};

// 30000 pixels wide at 8 bits is a wide row; at 1 bit it is not, but it is the widest the GDI
// takes at any depth. Both are read, converted and captured at their own depth through their
// own palette, and written back to the pixels they had.
TEST_F(DibWideIndexedTest, FilesOf30000PixelsRoundTrip) {
    if (!PillowAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian's python3-pil)";
    test_files::ScratchDir dir;
    for (const UINT bits : {UINT{8}, UINT{1}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const std::string in = dir.Path("in.bmp").string();
        ASSERT_TRUE(RunScript("make-indexed '" + in + "' 30000 5 " + std::to_string(bits)));
        const Bytes original = PillowPixels(dir, in);
        ASSERT_EQ(original.size(), 3u * 30000 * 5);
        const PackedDib dib = DibFromFile(in.c_str());
        ASSERT_NE(dib, 0);
        EXPECT_EQ(HeaderOf(dib).biWidth, 30000);
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        ASSERT_NE(bitmap, 0);
        HPALETTE palette = 0;
        if (void* header = GlobalLock(dib)) {
            palette = DibMakePalette(static_cast<const BITMAPINFOHEADER*>(header));
            GlobalUnlock(dib);
        }
        ASSERT_NE(palette, 0);
        const PackedDib captured = BitmapToDib(bitmap, bits, BI_RGB, palette, DIB_RGB_COLORS);
        ASSERT_NE(captured, 0);
        const std::string out = dir.Path("out.bmp").string();
        ASSERT_EQ(DibToFile(out.c_str(), captured), TRUE);
        EXPECT_TRUE(PillowPixels(dir, out) == original);
        GlobalFree(captured);
        DeleteObject(palette);
        DeleteObject(bitmap);
        GlobalFree(dib);
    }
}

}  // namespace
