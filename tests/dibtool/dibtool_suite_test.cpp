// dibtool on the public BMP suite where it lies: decoded pixels against the reference renderings,
// files outside the supported formats refused, and bad files handled without a crash.
#include <gtest/gtest.h>
#include <png.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::DecodeWithPillow;
using dibtool_test::DifferingPixels;
using dibtool_test::ReadPixelFile;
using dibtool_test::ReadPng;
using dibtool_test::RunDibtool;

// Gives an empty path when there is no shared test data, which is what REQUIRE_SUITE looks for.
std::filesystem::path SuiteDir() {
    const auto shared = test_files::SharedDir();
    return shared ? *shared / "bmpsuite" : std::filesystem::path{};
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would not end the test. The closing static_assert does nothing but take the
// semicolon written after the macro's name.
#define REQUIRE_SUITE()                                                                 \
    if (SuiteDir().empty()) GTEST_SKIP() << "the BMP suite is not beside the checkout"; \
    static_assert(true)

// A reference rendering: PNG through libpng, JPEG through Pillow.
std::optional<dibtool_test::Image> ReadReference(const std::string& name) {
    const std::filesystem::path path = SuiteDir() / "html" / name;
    return path.extension() == ".jpg" ? DecodeWithPillow(path) : ReadPng(path);
}

// Plain pointers to literals let both tables be constexpr. `file` is relative to the suite's
// directory. In kSupported `png` is a name in the suite's html directory; in kUnsupported it is
// the text expected after the path in the error message.
struct Reference {
    const char* file;
    const char* png;  // the reference rendering, or the reason for a refusal
};

// Every file of the suite that dibtool reads, with the rendering it must match: those the module
// reads, and those dibtool converts first (2 bits, OS/2 2.x headers of 16 bytes, Huffman 1D and
// RLE24, embedded JPEG and PNG). RLE files that leave pixels undefined match their "-0"
// rendering: undefined pixels take colour 0. The JPEG file matches the suite's JPEG rendering as
// Pillow decodes it. q/rgba64.bmp has alpha, which a PPM drops: its PNG is checked below.
constexpr Reference kSupported[] = {
    {"g/pal1.bmp", "pal1.png"},
    {"g/pal1bg.bmp", "pal1bg.png"},
    {"g/pal1wb.bmp", "pal1.png"},
    {"g/pal4.bmp", "pal4.png"},
    {"g/pal4gs.bmp", "pal4gs.png"},
    {"g/pal4rle.bmp", "pal4.png"},
    {"g/pal8-0.bmp", "pal8.png"},
    {"g/pal8.bmp", "pal8.png"},
    {"g/pal8gs.bmp", "pal8gs.png"},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"g/pal8os2.bmp", "pal8.png"},
    {"g/pal8rle.bmp", "pal8.png"},
    {"g/pal8v4.bmp", "pal8.png"},
    {"g/pal8v5.bmp", "pal8.png"},
    {"g/pal8w124.bmp", "pal8w124.png"},
    {"g/pal8w125.bmp", "pal8w125.png"},
    {"g/pal8w126.bmp", "pal8w126.png"},
    {"g/rgb16.bmp", "rgb16.png"},
    {"g/rgb24.bmp", "rgb24.png"},
    {"g/rgb24pal.bmp", "rgb24.png"},
    {"g/rgb32.bmp", "rgb24.png"},
    {"q/pal1huffmsb.bmp", "pal1.png"},
    {"q/pal1p1.bmp", "pal1p1.png"},
    {"q/pal2.bmp", "pal2.png"},
    {"q/pal2color.bmp", "pal2color.png"},
    {"q/pal4rlecut.bmp", "pal4rlecut-0.png"},
    {"q/pal4rletrns.bmp", "pal4rletrns-0.png"},
    {"q/pal8offs.bmp", "pal8.png"},
    {"q/pal8os2-hs.bmp", "pal8.png"},
    {"q/pal8os2-sz.bmp", "pal8.png"},
    {"q/pal8os2sp.bmp", "pal8.png"},
    {"q/pal8os2v2.bmp", "pal8.png"},
    {"q/pal8os2v2-16.bmp", "pal8.png"},
    {"q/pal8os2v2-sz.bmp", "pal8.png"},
    {"q/pal8os2v2-40sz.bmp", "pal8.png"},
    {"q/pal8oversizepal.bmp", "pal8.png"},
    {"q/pal8rlecut.bmp", "pal8rlecut-0.png"},
    {"q/pal8rletrns.bmp", "pal8rletrns-0.png"},
    {"q/rgb24jpeg.bmp", "rgb24.jpg"},
    {"q/rgb24largepal.bmp", "rgb24.png"},
    {"q/rgb24lprof.bmp", "rgb24.png"},
    {"q/rgb24png.bmp", "rgb24.png"},
    {"q/rgb24prof.bmp", "rgb24.png"},
    {"q/rgb16faketrns.bmp", "rgb16.png"},
    {"q/rgb32fakealpha.bmp", "rgb24.png"},
    {"q/rgb24rle24.bmp", "pal8.png"},
    {"pillow-extra/g/pal8v4.bmp", "pal8.png"},
};

// Formats the module does not support, each with the reason it is refused: 16 and 32 bits, bit
// fields, top-down rows, the 'BA' container; and a file cut short.
constexpr Reference kUnsupported[] = {
    {"b/rletopdown.bmp", "run-length bitmaps cannot be stored top-down (negative height)"},
    {"x/ba-bm.bmp", "is an OS/2 bitmap array ('BA'), not a BMP file"},
    {"b/shortfile.bmp", "is cut short: 813 of its 1024 bytes of bits are missing"},
};

TEST(DibtoolSuite, ConvertToPpmGivesTheReferencePixels) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    for (const Reference& reference : kSupported) {
        SCOPED_TRACE(reference.file);
        const std::string ppm = scratch.Path("out.ppm").string();
        const auto run = RunDibtool({"convert", (SuiteDir() / reference.file).string(), ppm});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto pixels = ReadPixelFile(ppm);
        const auto expected = ReadReference(reference.png);
        ASSERT_TRUE(pixels && expected);
        EXPECT_EQ(DifferingPixels(*pixels, *expected), 0u);
    }
}

// The files of 16 and 32 bits and of top-down rows, each with the rendering bmpsuite.html names
// for it. Device bitmaps hold no alpha: where a rendering has it, the pixels it makes fully
// transparent have no colour to compare, and dibtool may say that PPM drops the alpha. Every
// field is scaled to 8 bits with rounding; two renderings were made otherwise in places and keep
// pixels one level off.
struct WideReference {
    const char* file;
    const char* png;
    bool alpha = false;         // the rendering has transparent pixels
    std::size_t differing = 0;  // pixels off their rendering
};
constexpr WideReference kWideKinds[] = {
    {"g/pal8topdown.bmp", "pal8.png"},
    {"g/rgb16-565.bmp", "rgb16-565.png"},
    {"g/rgb16-565pal.bmp", "rgb16-565.png"},
    {"g/rgb16bfdef.bmp", "rgb16.png"},
    {"g/rgb32bf.bmp", "rgb24.png"},
    {"g/rgb32bfdef.bmp", "rgb24.png"},
    {"q/rgb16-231.bmp", "rgb16-231.png"},
    {"q/rgb16-3103.bmp", "rgb16-3103.png"},
    {"q/rgba16-1924.bmp", "rgba16-1924.png", true},
    {"q/rgba16-4444.bmp", "rgba16-4444.png", true},
    {"q/rgba16-5551.bmp", "rgba16-5551.png", true},
    {"q/rgb32-7187.bmp", "rgb32-7187.png"},
    {"q/rgb32-xbgr.bmp", "rgb24.png"},
    {"q/rgb32h52.bmp", "rgb24.png"},
    {"q/rgba32-1.bmp", "rgba32.png", true},
    {"q/rgba32-2.bmp", "rgba32.png", true},
    {"q/rgba32abf.bmp", "rgba32.png", true},
    {"q/rgba32h56.bmp", "rgba32.png", true},
    {"q/rgba32-1010102.bmp", "rgba32-1010102.png", true},
    {"q/rgba32-81284.bmp", "rgba32-81284.png", true},
    {"q/rgba32-61754.bmp", "rgba32-61754.png", true},
    // 11-bit red and green: two of their values, 357 and 1690, round to the level beside the
    // one the rendering (of the 8-bit picture the file was made from) has.
    {"q/rgb32-111110.bmp", "rgb24.png", false, 128},
    {"b/rgb16-880.bmp", "rgb16-880.png"},
};

// A reference rendering as 8-bit red, green, blue and alpha, top row first: 16-bit samples
// (three of the renderings have them) rounded to the nearest 8-bit level. Empty when unreadable.
std::vector<std::uint8_t> ReadRendering(const std::filesystem::path& path, int* width) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> rgba;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
        const png_uint_32 columns = png_get_image_width(png, info);
        const unsigned channels = png_get_channels(png, info);
        const unsigned bytes = png_get_bit_depth(png, info) / 8;
        png_bytepp rows = png_get_rows(png, info);
        *width = static_cast<int>(columns);
        for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
            for (png_uint_32 x = 0; x < columns; ++x) {
                for (unsigned c = 0; c < 4; ++c) {
                    const png_bytep sample = rows[y] + (x * channels + std::min(c, channels - 1)) * bytes;
                    const unsigned value = bytes == 2 ? (unsigned{sample[0]} << 8 | sample[1]) : unsigned{sample[0]};
                    const unsigned level = bytes == 2 ? (value * 255 + 32767) / 65535 : value;
                    rgba.push_back(c == 3 && channels == 3 ? 255 : static_cast<std::uint8_t>(level));
                }
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rgba;
}

TEST(DibtoolSuite, WideAndTopDownKindsGiveTheirRenderings) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    for (const WideReference& reference : kWideKinds) {
        SCOPED_TRACE(reference.file);
        const std::string ppm = scratch.Path("out.ppm").string();
        const auto run = RunDibtool({"convert", (SuiteDir() / reference.file).string(), ppm});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        if (!reference.alpha || run.err.find("alpha is dropped") == std::string::npos) {
            EXPECT_EQ(run.err, "");
        }
        const auto pixels = ReadPixelFile(ppm);
        int width = 0;
        const std::vector<std::uint8_t> expected = ReadRendering(SuiteDir() / "html" / reference.png, &width);
        ASSERT_TRUE(pixels);
        ASSERT_EQ(width, pixels->width);
        ASSERT_EQ(pixels->rgb.size() / 3, expected.size() / 4);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size() / 4; ++i) {
            const bool compared = expected[4 * i + 3] != 0 || !reference.alpha;
            if (compared && !std::equal(&pixels->rgb[3 * i], &pixels->rgb[3 * i + 3], &expected[4 * i])) ++differing;
        }
        EXPECT_EQ(differing, reference.differing);
    }
}

TEST(DibtoolSuite, PamHoldsThePixelsOfThePpm) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    // One run-length 4-bit file and one plain 24-bit file stand for the palette and the
    // direct-colour paths; the full list is left to the PPM test.
    for (const Reference& reference : {Reference{"g/pal4rle.bmp", "pal4.png"}, Reference{"g/rgb24.bmp", "rgb24.png"}}) {
        SCOPED_TRACE(reference.file);
        const std::string pam = scratch.Path("out.pam").string();
        ASSERT_EQ(RunDibtool({"convert", (SuiteDir() / reference.file).string(), pam}).exit_code, 0);
        const auto pixels = ReadPixelFile(pam);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(DifferingPixels(*pixels, *ReadPng(SuiteDir() / "html" / reference.png)), 0u);
    }
}

TEST(DibtoolSuite, UnsupportedFormatsAreRefusedWithAMessage) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    for (const Reference& refused : kUnsupported) {
        SCOPED_TRACE(refused.file);
        const std::string path = (SuiteDir() / refused.file).string();
        const auto run = RunDibtool({"convert", path, scratch.Path("out.ppm").string()});
        EXPECT_EQ(run.exit_code, 1);
        // The message is searched for as a part of the error output, so more text may follow the
        // reason. The path and the reason must stand together, which ties the refusal to this
        // file.
        EXPECT_NE(run.err.find("dibtool: " + path + ": " + refused.png), std::string::npos) << run.err;
        // No run in this loop should succeed, so nothing removes out.ppm between files: once one
        // refusal had left it behind, the later files would fail here too.
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("out.ppm")));
    }
}

// The 64-bit file's pixels are linear light with alpha: in a PNG they are the sRGB pixels and the
// alpha of the suite's rendering (fully transparent pixels may differ in colour).
TEST(DibtoolSuite, SixtyFourBitPixelsKeepTheirAlphaInAPng) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    const std::string png = scratch.Path("out.png").string();
    const auto run = RunDibtool({"convert", (SuiteDir() / "q/rgba64.bmp").string(), png});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto readRgba = [](const std::filesystem::path& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<std::uint8_t> pixels;
        if (png_image_begin_read_from_file(&image, path.c_str()) != 0) {
            image.format = PNG_FORMAT_RGBA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) pixels.clear();
        }
        return pixels;
    };
    const auto got = readRgba(png);
    const auto expected = readRgba(SuiteDir() / "html/rgba32.png");
    ASSERT_EQ(got.size(), std::size_t{127 * 64 * 4});
    ASSERT_EQ(expected.size(), got.size());
    std::size_t differing = 0;
    for (std::size_t at = 0; at < got.size(); at += 4) {
        const bool bothClear = got[at + 3] == 0 && expected[at + 3] == 0;
        if (!bothClear && !std::equal(&got[at], &got[at] + 4, &expected[at])) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

// OS/2 2.x headers are 16 to 64 bytes long, each field present only when the size reaches it: the
// suite's 64-byte file cut to every size at a field's end reads as the full one. Below 36 bytes
// the colour count is gone, so the 256 entries of an 8-bit table are expected and bfOffBits shows
// 252 of them.
TEST(DibtoolSuite, Os2HeadersOfEverySizeGiveTheSamePixels) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    const auto full = test_files::ReadBytes(SuiteDir() / "q/pal8os2v2.bmp");
    const auto expected = ReadPng(SuiteDir() / "html/pal8.png");
    ASSERT_TRUE(expected);
    constexpr std::ptrdiff_t kFileHeader = 14;
    constexpr std::ptrdiff_t kFullHeader = 64;
    constexpr std::size_t kBitsBytes = 128 * 64;
    for (const std::ptrdiff_t size : {16, 20, 24, 28, 32, 36, 40, 42, 44, 46, 48, 52, 56, 60, 64}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(full.begin(), full.begin() + kFileHeader + size);
        bytes.insert(bytes.end(), full.begin() + kFileHeader + kFullHeader, full.end());
        bytes[static_cast<std::size_t>(kFileHeader)] = static_cast<std::uint8_t>(size);
        const auto offBits = static_cast<std::uint32_t>(bytes.size() - kBitsBytes);
        for (std::size_t i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(offBits >> (8 * i));
        const std::string bmp = scratch.Path("os2.bmp").string();
        test_files::WriteBytes(bmp, bytes);
        const std::string ppm = scratch.Path("out.ppm").string();
        const auto run = RunDibtool({"convert", bmp, ppm});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto pixels = ReadPixelFile(ppm);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(DifferingPixels(*pixels, *expected), 0u);
    }
}

// Every bad file of the suite, with what dibtool does with it: read (the suite gives no rendering
// to match; what it reads is bounded by the file and the header) or refused for the reason given.
constexpr Reference kBadFiles[] = {
    {"b/badbitcount.bmp", "30000-bit bitmaps are not supported"},
    {"b/badbitssize.bmp", "is cut short: 2129586926 of its 2129587950 bytes of bits are missing"},
    {"b/baddens1.bmp", ""},
    {"b/baddens2.bmp", ""},
    {"b/badfilesize.bmp", ""},
    {"b/badheadersize.bmp", ""},
    {"b/badpalettesize.bmp", "declares 305402420 colours, more than a colour table"},
    {"b/badplanes.bmp", ""},
    {"b/badrle.bmp", ""},
    {"b/badrle4.bmp", ""},
    {"b/badrle4bis.bmp", ""},
    {"b/badrle4ter.bmp", ""},
    {"b/badrlebis.bmp", ""},
    {"b/badrleter.bmp", ""},
    {"b/badwidth.bmp", "a header outside the DIB module's limits (-127 x 64 pixels"},
    {"b/pal8badindex.bmp", ""},
    {"b/reallybig.bmp", "a header outside the DIB module's limits (3000000 x 2000000 pixels"},
    {"b/rgb16-880.bmp", ""},  // as rgb16-880.png has it (kWideKinds)
    {"b/rletopdown.bmp", "run-length bitmaps cannot be stored top-down (negative height)"},
    {"b/shortfile.bmp", "is cut short: 813 of its 1024 bytes of bits are missing"},
};

TEST(DibtoolSuite, BadFilesAreReadOrRefusedForTheirReason) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    std::size_t listed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir() / "b")) {
        const std::string file = "b/" + entry.path().filename().string();
        const auto row = std::find_if(std::begin(kBadFiles), std::end(kBadFiles),
                                      [&](const Reference& bad) { return file == bad.file; });
        EXPECT_NE(row, std::end(kBadFiles)) << file << " is not in the table";
        if (row != std::end(kBadFiles)) ++listed;
    }
    EXPECT_EQ(listed, std::size(kBadFiles));
    for (const Reference& bad : kBadFiles) {
        SCOPED_TRACE(bad.file);
        const std::string path = (SuiteDir() / bad.file).string();
        const std::string ppm = scratch.Path("out.ppm").string();
        const auto run = RunDibtool({"convert", path, ppm});
        if (std::string(bad.png).empty()) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(ReadPixelFile(ppm));
        } else {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.err.find("dibtool: " + path + ": " + bad.png), std::string::npos) << run.err;
        }
        std::filesystem::remove(ppm);
    }
}

// A run-length stream that ends before its declared size counts as missing bytes, as bits do.
TEST(DibtoolSuite, ARunLengthStreamCutShortIsAnErrorUnlessLenient) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    const auto bytes = test_files::ReadBytes(SuiteDir() / "g/pal8rle.bmp");
    const std::string cut = scratch.Path("cut.bmp").string();
    // The 1000 bytes come off the end of the run-length stream, which is why the message below
    // must name exactly 1000 as missing. The stream's full size is left open in the text searched
    // for.
    test_files::WriteBytes(cut, {bytes.begin(), bytes.end() - 1000});
    const std::string ppm = scratch.Path("out.ppm").string();
    const auto strict = RunDibtool({"convert", cut, ppm});
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_NE(strict.err.find(cut + ": is cut short: 1000 of its "), std::string::npos) << strict.err;
    // This must come before the lenient run, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(ppm));
    const auto lenient = RunDibtool({"convert", "--lenient", cut, ppm});
    EXPECT_EQ(lenient.exit_code, 0) << lenient.err;
    const auto pixels = ReadPixelFile(ppm);
    // Each picture is 127 pixels wide and held top row first, so its last 127 x 3 x 10 = 3810
    // bytes are the ten bottom rows. A BMP run-length stream starts with the bottom row, so those
    // rows lie in the part that was kept.
    const auto expected = ReadPng(SuiteDir() / "html" / "pal8.png");
    ASSERT_TRUE(pixels && expected);
    // The bottom rows came before the cut and are whole.
    EXPECT_TRUE(std::equal(pixels->rgb.end() - 127 * 3 * 10, pixels->rgb.end(), expected->rgb.end() - 127 * 3 * 10));
}

// A file of a converted kind that ends 1000 bytes early: refused, saying what --lenient makes of
// it. Leniently, bits read as zeros keep the rows before the cut (the bottom ones); a JPEG image
// decodes as far as it goes; a PNG image cannot be decoded without its end.
TEST(DibtoolSuite, ConvertedKindsCutShortAreErrorsThatSayWhatLenientDoes) {
    REQUIRE_SUITE();
    struct Cut {
        const char* file;
        const char* rendering;  // whose bottom rows the lenient reading keeps; "" for none
        const char* strict;
        const char* lenient;  // the lenient reading's refusal; "" when it succeeds
    };
    const Cut cuts[] = {
        {"q/pal2.bmp", "pal2.png",
         "is cut short: 1000 of its 2048 bytes of bits are missing (--lenient reads them as zero)", ""},
        {"q/pal1huffmsb.bmp", "pal1.png", "is cut short: 1000 of its 2074 bytes of bits are missing", ""},
        {"q/rgb24rle24.bmp", "pal8.png", "is cut short: 1000 of its 21354 bytes of bits are missing", ""},
        {"q/rgb24jpeg.bmp", "",
         "is cut short: 1000 of the 2319 bytes of its JPEG image are missing (--lenient decodes what there is)", ""},
        {"q/rgb24png.bmp", "", "is cut short: 1000 of the 1072 bytes of its PNG image are missing",
         "holds a PNG image that cannot be read"},
    };
    test_files::ScratchDir scratch;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.file);
        const auto bytes = test_files::ReadBytes(SuiteDir() / cut.file);
        const std::string file = scratch.Path("cut.bmp").string();
        test_files::WriteBytes(file, {bytes.begin(), bytes.end() - 1000});
        const std::string ppm = scratch.Path("out.ppm").string();
        const auto strict = RunDibtool({"convert", file, ppm});
        EXPECT_EQ(strict.exit_code, 1);
        EXPECT_NE(strict.err.find(file + ": " + cut.strict), std::string::npos) << strict.err;
        const auto lenient = RunDibtool({"convert", "--lenient", file, ppm});
        if (*cut.lenient != '\0') {
            EXPECT_EQ(lenient.exit_code, 1);
            EXPECT_NE(lenient.err.find(file + ": " + cut.lenient), std::string::npos) << lenient.err;
            continue;
        }
        ASSERT_EQ(lenient.exit_code, 0) << lenient.err;
        const auto pixels = ReadPixelFile(ppm);
        ASSERT_TRUE(pixels);
        if (*cut.rendering == '\0') continue;
        const auto expected = ReadPng(SuiteDir() / "html" / cut.rendering);
        ASSERT_TRUE(expected);
        constexpr std::ptrdiff_t kBottomRows = 127 * 3 * 10;
        EXPECT_TRUE(std::equal(pixels->rgb.end() - kBottomRows, pixels->rgb.end(), expected->rgb.end() - kBottomRows));
    }
}

// Every command on every bad file, and on cuts of good files and of one file of each kind dibtool
// converts: an exit code of 0 or 1, never a crash, and a message whenever it fails.
TEST(DibtoolSuite, BadAndTruncatedFilesNeverCrashIt) {
    REQUIRE_SUITE();
    test_files::ScratchDir scratch;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir() / "b")) files.push_back(entry.path());
    for (const char* good :
         {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/pal8os2.bmp", "g/rgb24.bmp", "q/pal2.bmp", "q/rgba64.bmp",
          "q/pal1huffmsb.bmp", "q/rgb24rle24.bmp", "q/rgb24png.bmp", "q/rgb24jpeg.bmp", "q/pal8os2v2-16.bmp",
          "q/rgba32-1.bmp", "q/rgba16-4444.bmp", "q/rgb24prof.bmp", "q/rgb24lprof.bmp", "g/rgb16-565.bmp",
          "g/rgb32bf.bmp", "g/pal8topdown.bmp"}) {
        const auto bytes = test_files::ReadBytes(SuiteDir() / good);
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{14}, std::size_t{17}, std::size_t{30},
              std::size_t{53}, std::size_t{54}, std::size_t{300}, bytes.size() / 2, bytes.size() - 1}) {
            const auto path = scratch.Path("cut" + std::to_string(files.size()) + ".bmp");
            test_files::WriteBytes(path, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
            files.push_back(path.string());
        }
    }
    const std::string bmp = scratch.Path("out.bmp").string();
    const std::string ppm = scratch.Path("out.ppm").string();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"info", file},
                                                   {"info", "--json", file},
                                                   {"palette", file},
                                                   {"convert", file, ppm},
                                                   {"convert", file, bmp},
                                                   {"convert", file, bmp, "--bits", "8", "--rle"},
                                                   {"convert", file, bmp, "--bits", "4", "--rle"},
                                                   {"convert", file, scratch.Path("out.png").string()},
                                                   {"convert", file, bmp, "--bits", "32"}}) {
            const auto run = RunDibtool(arguments);
            EXPECT_EQ(run.signal, 0) << arguments[0];
            EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << arguments[0] << " gave " << run.exit_code;
            if (run.exit_code == 1) {
                EXPECT_NE(run.err.find("dibtool: "), std::string::npos) << arguments[0];
            }
        }
    }
}

}  // namespace
