// dibtool and alpha, and the PNG form it writes: the colour type and depth chosen for a table of
// pictures (read back with libpng, Pillow and pngcheck), alpha through 32-bit V5 BMPs and PNG,
// alpha dropped or composited, the compression level, and what BMP to BMP carries: resolution,
// V4 and V5 headers and colour profiles.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::ReadPngRgba;
using dibtool_test::RgbaImage;
using dibtool_test::RunDibtool;

// Reads four bytes, lowest first, with no bounds check, so the caller must know that `at + 3` lies
// inside the buffer. The bytes are widened to 32 unsigned bits before the shift; a byte of 0x80 or
// more moved up 24 places would not fit a signed int. The bytes C4 0E 00 00 give 3780.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

// Appends the value lowest byte first, the order Le32 reads: 3780 goes out as C4 0E 00 00. The
// shift is cut to one byte on each of the four rounds.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A 32-bit BI_BITFIELDS BMP with a V5 header and the alpha mask, as current writers make it.
std::vector<std::uint8_t> MakeAlphaBmp(const RgbaImage& image, std::int32_t pelsPerMeter = 0) {
    // At four bytes a pixel a row's length is already a multiple of 4, so no padding is written
    // and the bits take exactly 4 * pixels bytes. A 37 x 23 picture has 851 pixels, 3404 bytes of
    // bits and a file of 3542.
    const auto pixels = static_cast<std::uint32_t>(image.width * image.height);
    std::vector<std::uint8_t> out{'B', 'M'};
    Put32(out, 14 + 124 + 4 * pixels);
    Put32(out, 0);
    Put32(out, 14 + 124);
    // Fifteen 32-bit fields fill the first 60 bytes of the header. Planes and bit count are two
    // 16-bit fields written as one: `1u | (32u << 16)` comes out as 01 00 20 00. Compression 3 is
    // BI_BITFIELDS, and the four masks after the two zero colour counts are red, green, blue and
    // alpha.
    for (const std::uint32_t field :
         {124u, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), 1u | (32u << 16), 3u,
          4 * pixels, static_cast<std::uint32_t>(pelsPerMeter), static_cast<std::uint32_t>(pelsPerMeter), 0u, 0u,
          0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0x73524742u}) {
        Put32(out, field);
    }
    // The fields so far end at byte 74 of the file; growing it to 122 adds 48 zero bytes, 36 for
    // the end points and 12 for the gammas.
    out.resize(14 + 108, 0);  // end points and gammas
    // Rendering intent, profile offset, profile size and the reserved field complete the 124
    // header bytes, so the bits start at 138, as the file header says.
    for (const std::uint32_t field : {4u, 0u, 0u, 0u}) Put32(out, field);
    // The height is written positive, which means rows run from the bottom up, so the last picture
    // row goes first. Each pixel is stored blue, green, red, alpha, which as a little-endian word
    // puts red under 0x00FF0000 and alpha under 0xFF000000.
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.rgba[4 * static_cast<std::size_t>(y * image.width + x)];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return out;
}

// Writes the samples with libpng itself and not with dibtool, so a test can have a PNG whose alpha
// has not passed through the tool. The row stride of 0 tells libpng that the rows are packed; the
// result is false when the file could not be written.
bool WritePngRgba(const std::string& path, const RgbaImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

// Pillow's reading of a picture; nothing when Pillow is missing (`missing` set) or fails.
std::optional<RgbaImage> ReadWithPillow(const std::filesystem::path& path, bool* missing) {
    test_files::ScratchDir scratch;
    const std::string raw = scratch.Path("pillow.rgba").string();
    // The directory macro is a string literal that the compiler joins to its neighbours. The
    // single quotes keep a path with spaces as one argument for the shell.
    const std::string command =
        "/usr/bin/python3 " DIBTOOL_TEST_DIR "/pillow_to_rgba.py '" + path.string() + "' '" + raw + "'";
    // std::system gives a wait status and not the exit code, hence WEXITSTATUS. Code 3 from the
    // script sets `missing`, which lets callers leave the comparison out; another failure leaves
    // it false, so the empty result then fails the caller's comparison with the picture.
    const int status = std::system(command.c_str());
    *missing = WEXITSTATUS(status) == 3;
    if (status != 0) return std::nullopt;
    std::ifstream in(raw, std::ios::binary);
    RgbaImage image;
    in >> image.width >> image.height;
    // Takes exactly one separator byte after the height, where the formatted read stopped.
    // Skipping white space instead could swallow samples, since a first red of 10 or 32 looks like
    // a line feed or a space; leaving the byte in place would shift each sample by one.
    in.get();
    image.rgba.resize(4 * static_cast<std::size_t>(image.width * image.height));
    in.read(reinterpret_cast<char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
    // A file with fewer samples than its size line promises sets the stream's fail bit in the read
    // above, so it ends here and not as a picture padded with zeros.
    if (!in) return std::nullopt;
    return image;
}

// The shell's own `command -v` answers through its exit status. Tests ask once, before their
// loops, and leave out the pngcheck step where the program is absent.
bool HavePngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

// The alpha list repeats over the pixels in row order, and an empty list means opaque. With {255,
// 255, 0, 128} pixel 2 is clear, pixel 3 half covered and pixel 4 starts again at 255; a list of
// {0} makes the whole picture clear.
RgbaImage WithAlpha(const Image& image, const std::vector<std::uint8_t>& alpha) {
    RgbaImage out{image.width, image.height, {}};
    for (std::size_t i = 0; i < image.rgb.size() / 3; ++i) {
        out.rgba.insert(out.rgba.end(), {image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2],
                                         alpha.empty() ? std::uint8_t{255} : alpha[i % alpha.size()]});
    }
    return out;
}

// A picture of `levels` grey levels, `step` apart.
Image GreyPicture(int width, int height, int levels, int step) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        // The remainder is taken before the multiplication, so the greys are 0, step, 2 * step and
        // so on, and (levels - 1) * step must stay within 255 or the cast wraps. Steps of 0x55 and
        // 0x11 give 4 and 16 greys that 2 and 4 bits hold exactly; a hundred greys 2 apart, up to
        // 198, need 8 bits.
        const auto grey = static_cast<std::uint8_t>((i * 7 + i / width) % levels * step);
        image.rgb.insert(image.rgb.end(), {grey, grey, grey});
    }
    return image;
}

// A picture of exactly `colours` colours that are no greys.
Image ColourPicture(int width, int height, int colours) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        // Red is c and green 255 - c. Their sum is odd, so the two are never equal and no pixel is
        // grey: c = 2 gives 2, 253, 7. `colours` must not pass 256, or red would wrap and colours
        // would repeat.
        const int c = (i * 5 + i / width) % colours;
        image.rgb.insert(image.rgb.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), 7});
    }
    return image;
}

struct FormCase {
    const char* name;
    // Both the input's source and the pixels expected back. A case that goes through the 24-bit
    // BMP has to be opaque here, because that file carries no alpha and the PNG is read back as
    // 255.
    RgbaImage picture;
    bool as_alpha_bmp;  // the input is a 32-bit V5 BMP, else a 24-bit one
    int colour_type;    // PNG's numbers: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int depth;
};

// The expected depth follows from counting distinct colour and alpha pairs. Three colours under
// the alphas 255, 0 and 128 make nine pairs, too many for 2 bits and few enough for a 4-bit
// palette. The last case has an alpha channel that is 255 throughout, so it must end as plain
// 1-bit grey, just as the 24-bit black and white does.
std::vector<FormCase> FormCases() {
    // 37 x 23 and 1 x 1 put pixels against the ends of bytes and rows.
    const Image photo = MakePicture(37, 23, {});
    // All 256 alphas in turn. Over 851 pixels the ramp runs more than three times, and in the
    // hundred greys an alpha meets a different grey each time round, which gives far more than 256
    // pairs. A palette cannot hold them, so grey with alpha is the expected form.
    std::vector<std::uint8_t> ramp;
    for (int a = 0; a < 256; ++a) ramp.push_back(static_cast<std::uint8_t>(a));
    return {
        {"black and white", WithAlpha(GreyPicture(37, 23, 2, 255), {}), false, 0, 1},
        {"four greys", WithAlpha(GreyPicture(37, 23, 4, 0x55), {}), false, 0, 2},
        {"sixteen greys", WithAlpha(GreyPicture(37, 23, 16, 0x11), {}), false, 0, 4},
        {"one grey pixel", WithAlpha(GreyPicture(1, 1, 1, 0), {}), false, 0, 1},
        {"a hundred greys", WithAlpha(GreyPicture(37, 23, 100, 2), {}), false, 0, 8},
        {"two colours", WithAlpha(ColourPicture(37, 23, 2), {}), false, 3, 1},
        {"three colours", WithAlpha(ColourPicture(37, 23, 3), {}), false, 3, 2},
        {"twelve colours", WithAlpha(ColourPicture(37, 23, 12), {}), false, 3, 4},
        {"two hundred colours", WithAlpha(ColourPicture(37, 23, 200), {}), false, 3, 8},
        {"a photo", WithAlpha(photo, {}), false, 2, 8},
        {"three colours, one translucent", WithAlpha(ColourPicture(37, 23, 3), {255, 255, 0, 128}), true, 3, 4},
        {"greys under many alphas", WithAlpha(GreyPicture(37, 23, 100, 2), ramp), true, 4, 8},
        {"a photo with alpha", WithAlpha(photo, ramp), true, 6, 8},
        {"opaque alpha", WithAlpha(GreyPicture(37, 23, 2, 255), {255}), true, 0, 1},
    };
}

TEST(DibtoolPngForm, EachPictureGetsTheSmallestLosslessColourTypeThatReadersAgreeOn) {
    test_files::ScratchDir scratch;
    const bool pngcheck = HavePngcheck();
    for (const FormCase& form : FormCases()) {
        SCOPED_TRACE(form.name);
        const std::string input = scratch.Path("in.bmp").string();
        const std::string png = scratch.Path("out.png").string();
        if (form.as_alpha_bmp) {
            test_files::WriteBytes(input, MakeAlphaBmp(form.picture));
        } else {
            // Drops each fourth byte, for MakeBmp takes three samples a pixel; the end iterator at
            // i + 3 is exclusive, so the alpha is left out.
            Image rgb{form.picture.width, form.picture.height, {}};
            for (std::size_t i = 0; i < form.picture.rgba.size(); i += 4) {
                rgb.rgb.insert(rgb.rgb.end(), form.picture.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                               form.picture.rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
            }
            test_files::WriteBytes(input, MakeBmp(rgb, 24, {}));
        }
        const auto run = RunDibtool({"convert", input, png});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto bytes = test_files::ReadBytes(png);
        // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes
        // each, and width and height, 4 each. That is 24 bytes, so the bit depth is byte 24 and
        // the colour type byte 25; the size check must come before they are read.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], form.colour_type);
        EXPECT_EQ(bytes[24], form.depth);
        EXPECT_EQ(ReadPngRgba(png), form.picture) << "libpng";
        bool missing = false;
        const auto pillow = ReadWithPillow(png, &missing);
        if (!missing) {
            // An empty result compares unequal to a picture, so a PNG that Pillow is there to read
            // but refuses fails here too.
            EXPECT_EQ(pillow, form.picture) << "Pillow";
        }
        if (pngcheck) {
            EXPECT_EQ(std::system(("pngcheck -q '" + png + "' >/dev/null").c_str()), 0) << "pngcheck";
        }
    }
}

// The alpha an old writer left all 0 is no transparency: the picture is opaque.
TEST(DibtoolPngForm, AlphaBytesAllZeroCountAsOpaque) {
    test_files::ScratchDir scratch;
    // The one-element list puts alpha 0 on each pixel of a photo whose colours still differ, which
    // is the pattern taken for an unused channel.
    const RgbaImage photo = WithAlpha(MakePicture(37, 23, {}), {0});
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeAlphaBmp(photo));
    ASSERT_EQ(RunDibtool({"convert", input, scratch.Path("out.png").string()}).exit_code, 0);
    const auto bytes = test_files::ReadBytes(scratch.Path("out.png"));
    EXPECT_EQ(bytes[25], 2);  // RGB
    EXPECT_EQ(ReadPngRgba(scratch.Path("out.png")), WithAlpha(MakePicture(37, 23, {}), {}));
    // A PNG's alpha of 0 is meant: fully transparent stays so.
    const RgbaImage clear{2, 1, {10, 20, 30, 0, 40, 50, 60, 0}};
    // Two pixels are enough for the rule: their alphas become 255 and the colours 10, 20, 30 and
    // 40, 50, 60 come through unchanged.
    test_files::WriteBytes(input, MakeAlphaBmp(clear));
    ASSERT_EQ(RunDibtool({"convert", input, scratch.Path("opaque.png").string()}).exit_code, 0);
    EXPECT_EQ(ReadPngRgba(scratch.Path("opaque.png")), (RgbaImage{2, 1, {10, 20, 30, 255, 40, 50, 60, 255}}));
    // The same clear picture has to enter as a PNG made by libpng. Converting the BMP would
    // already have turned it opaque, and the test could not tell the two rules apart.
    const std::string clearPng = scratch.Path("clear.png").string();
    ASSERT_TRUE(WritePngRgba(clearPng, clear));
    ASSERT_EQ(RunDibtool({"convert", clearPng, scratch.Path("back.png").string()}).exit_code, 0);
    EXPECT_EQ(ReadPngRgba(scratch.Path("back.png")), clear);
}

TEST(DibtoolPngForm, TheLevelTradesSizeAndIsRefusedOutOfRange) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(200, 150, {}), 24, {}));
    std::vector<std::uintmax_t> sizes;
    // The order matters: level0.png is made in the first round, and the second round compares its
    // own pixels with that file.
    for (const char* level : {"0", "9"}) {
        const std::string png = scratch.Path(std::string("level") + level + ".png").string();
        ASSERT_EQ(RunDibtool({"convert", "--png-level", level, input, png}).exit_code, 0);
        EXPECT_EQ(ReadPngRgba(png), ReadPngRgba(scratch.Path("level0.png")));
        sizes.push_back(std::filesystem::file_size(png));
    }
    EXPECT_GT(sizes[0], sizes[1]);
    // These options follow the file names, while the loop above puts them first, so both places
    // are exercised. Exit code 2 is for arguments the tool refuses; input it cannot convert gives
    // 1 elsewhere in these tests.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--png-level", "10"}, {"--png-level", "-1"}, {"--png-level", "x"}}) {
        std::vector<std::string> arguments{"convert", input, scratch.Path("out.png").string()};
        arguments.insert(arguments.end(), refused.begin(), refused.end());
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("--png-level takes 0 to 9"), std::string::npos) << run.err;
    }
    const auto bmp = RunDibtool({"convert", "--png-level", "3", input, scratch.Path("out.bmp").string()});
    EXPECT_EQ(bmp.exit_code, 2);
    EXPECT_NE(bmp.err.find("--png-level applies to .png output only"), std::string::npos) << bmp.err;
}

// Samples whose rows each suit another filter: noise, the row above plus one, a ramp along the
// row, a ramp along both; as grey (alpha 255) or colour with alpha when asked.
RgbaImage RowsForEveryFilter(int width, int height, bool grey, bool translucent) {
    RgbaImage image{width, height, {}};
    // A fixed seed gives the same picture on each run, so a failure can be repeated. The noise is
    // taken from bits 16 to 23 of the state, since the low bits of a generator of this kind repeat
    // after short periods.
    unsigned seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t sample[4];
            for (int c = 0; c < 4; ++c) {
                // In row 0 this index is negative before the cast and useless after it. It is read
                // only in the case for y % 4 == 1, where a row above exists; a change that lets
                // row 0 use it would read outside the vector.
                const auto above = static_cast<std::size_t>(4 * ((y - 1) * width + x) + c);
                switch (y % 4) {
                    case 0: sample[c] = noise(); break;
                    // The row above is read back as it was stored, after the grey and alpha rules
                    // were applied, and 255 plus one wraps to 0.
                    case 1: sample[c] = static_cast<std::uint8_t>(image.rgba[above] + 1); break;
                    case 2: sample[c] = static_cast<std::uint8_t>(x * 9 + y + c * 50); break;
                    default: sample[c] = static_cast<std::uint8_t>((x + y) * 5 + (noise() & 3)); break;
                }
            }
            // Runs after all four samples are drawn, so grey and colour pictures use up the same
            // amount of noise. The fourth sample is left alone and may still serve as alpha.
            if (grey) sample[1] = sample[2] = sample[0];
            image.rgba.insert(image.rgba.end(),
                              {sample[0], sample[1], sample[2], translucent ? sample[3] : std::uint8_t{255}});
        }
    }
    return image;
}

// The filters run sixteen bytes a step: rows shorter than a step, and rows that end a byte or
// a pixel past one, keep every sample in each form that is filtered.
TEST(DibtoolPngForm, FilteredRowsOfEveryWidthAroundTheFiltersStepsReadBack) {
    test_files::ScratchDir scratch;
    struct Form {
        const char* name;
        bool grey, translucent;
        int colour_type;
    };
    const std::string input = scratch.Path("in.bmp").string();
    const std::string png = scratch.Path("out.png").string();
    // The four forms have 1, 2, 3 and 4 bytes a pixel, which is the distance at which PNG's
    // filters look back along a row.
    for (const Form form : {Form{"grey", true, false, 0}, Form{"grey with alpha", true, true, 4},
                            Form{"RGB", false, false, 2}, Form{"RGBA", false, true, 6}}) {
        // Against a step of sixteen bytes, grey rows of 16, 17 and 33 pixels fill one step, pass
        // one by a byte and pass two by a byte. RGB rows of 5, 6 and 11 pixels are 15, 18 and 33
        // bytes, and an RGBA row of 5 is a whole pixel past a step.
        for (const int width : {1, 2, 5, 6, 7, 11, 16, 17, 33}) {
            SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(width) + " wide");
            // Rows enough for more colours than a palette holds.
            const RgbaImage picture = RowsForEveryFilter(width, 300, form.grey, form.translucent);
            test_files::WriteBytes(input, MakeAlphaBmp(picture));
            ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
            const auto bytes = test_files::ReadBytes(png);
            ASSERT_GT(bytes.size(), 26u);
            EXPECT_EQ(bytes[25], form.colour_type);
            EXPECT_EQ(ReadPngRgba(png), picture);
        }
    }
}

// The photo-like pictures of the size benchmarks (bench/make_photos.py: smooth gradients, which
// the deeper search suits, and a scene and noise, which Huffman codes alone suit) and the
// start-up picture (a palette) make default PNGs no larger than ImageMagick's default ones, of
// the same pixels.
TEST(DibtoolPngForm, TheDefaultLevelIsNoLargerThanImageMagicksOnThePhotoBenchmarksPictures) {
    // ImageMagick by its own names first: a `convert` earlier on PATH may only stand in for it.
    std::string magick;
    for (const char* name : {"magick", "convert-im6.q16", "convert"}) {
        // The pipeline's status is that of grep, so a name counts only when the program exists and
        // its version text mentions ImageMagick.
        if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1 && " + name +
                         " -version 2>/dev/null | grep -q ImageMagick")
                            .c_str()) == 0) {
            magick = name;
            break;
        }
    }
    if (magick.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    test_files::ScratchDir scratch;
    const std::filesystem::path photos = scratch.Path("photos");
    const std::string maker = "/usr/bin/python3 " DIBTOOL_TEST_DIR "/../../bench/make_photos.py '" + photos.string() +
                              "' 512 >/dev/null 2>&1";
    // Any failure of the script skips the test, since without its three pictures there is nothing
    // to compare.
    if (std::system(maker.c_str()) != 0) GTEST_SKIP() << "Pillow is missing";
    const bool pngcheck = HavePngcheck();
    const std::string ours = scratch.Path("ours.png").string();
    const std::string theirs = scratch.Path("theirs.png").string();
    for (const std::filesystem::path& picture :
         {photos / "gradients.bmp", photos / "scene.bmp", photos / "noise.bmp",
          std::filesystem::path(DIBTOOL_TEST_DIR "/../../resources/picture.bmp")}) {
        SCOPED_TRACE(picture.filename().string());
        ASSERT_EQ(RunDibtool({"convert", picture.string(), ours}).exit_code, 0);
        ASSERT_EQ(std::system((magick + " '" + picture.string() + "' '" + theirs + "'").c_str()), 0);
        EXPECT_LE(std::filesystem::file_size(ours), std::filesystem::file_size(theirs));
        const auto pixels = ReadPngRgba(ours);
        // Checked before the comparison below because two empty results would compare equal, and
        // two unreadable files would pass for the same picture.
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels, ReadPngRgba(theirs));
        if (pngcheck) {
            EXPECT_EQ(std::system(("pngcheck -q '" + ours + "' >/dev/null").c_str()), 0) << "pngcheck";
        }
    }
}

// True colour with alpha is compressed by zlib at the default level and by libdeflate at one
// asked for: both keep every pixel and give a file that the readers take.
TEST(DibtoolPngForm, AlphaKeepsItsPixelsAtTheDefaultLevelAndAtOnesAskedFor) {
    test_files::ScratchDir scratch;
    // Five alphas that include 0, 255 and values next to the ends. A photo under them has too many
    // pairs for a palette and is not grey, so colour type 6 is expected at each level.
    const RgbaImage picture = WithAlpha(MakePicture(61, 47, {}), {255, 254, 128, 0, 7});
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeAlphaBmp(picture));
    const bool pngcheck = HavePngcheck();
    // The empty string stands for the default: no --png-level is passed at all and the file is
    // named level.png.
    for (const std::string level : {"", "0", "1", "6", "9"}) {
        SCOPED_TRACE("level '" + level + "'");
        const std::string png = scratch.Path("level" + level + ".png").string();
        std::vector<std::string> arguments{"convert", input, png};
        if (!level.empty()) arguments.insert(arguments.end(), {"--png-level", level});
        const auto run = RunDibtool(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto bytes = test_files::ReadBytes(png);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], 6);  // RGBA
        EXPECT_EQ(ReadPngRgba(png), picture) << "libpng";
        if (pngcheck) {
            EXPECT_EQ(std::system(("pngcheck -q '" + png + "' >/dev/null").c_str()), 0) << "pngcheck";
        }
    }
    // As the loader's trace shows: zlib is opened for the default level alone.
    const dibtool_test::RunOptions traced{.environment = {"LD_DEBUG=files"}};
    // LD_DEBUG=files makes the GNU loader write the name of each library it opens to standard
    // error. The trace is searched for libz and is not expected to be empty, unlike the error
    // output in other tests.
    const auto opensZlib = [&](const std::vector<std::string>& arguments) {
        const auto run = RunDibtool(arguments, traced);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.err.find("file=libz") != std::string::npos;
    };
    EXPECT_TRUE(opensZlib({"convert", input, scratch.Path("traced.png").string()}));
    EXPECT_FALSE(opensZlib({"convert", "--png-level", "6", input, scratch.Path("traced6.png").string()}));
}

// ---- Alpha through BMP and PNG ----

RgbaImage TranslucentPhoto(int width, int height) {
    std::vector<std::uint8_t> alphas;
    // Since 7 is odd, the 253 alphas are all different: 3, 10, 17 and on to 255 at a = 36, then 6.
    // Alpha 0 comes only at a = 219. A picture of one pixel gets alpha 3, which matters because a
    // lone 0 would be read as opaque.
    for (int a = 0; a < 253; ++a) alphas.push_back(static_cast<std::uint8_t>((a * 7 + 3) % 256));
    return WithAlpha(MakePicture(width, height, {}), alphas);
}

struct V5Fields {
    std::uint32_t size, bit_count, compression, alpha_mask;
};

V5Fields HeaderFields(const std::vector<std::uint8_t>& bmp) {
    // Offsets count from the file's start, where the info header begins at 14: the 16-bit depth is
    // at 28, compression at 30 and the alpha mask at 66. The mask means something only in a header
    // of at least 56 bytes, so callers look at it only for 32-bit output.
    return {Le32(bmp, 14), bmp[28] | (std::uint32_t{bmp[29]} << 8), Le32(bmp, 30), Le32(bmp, 14 + 52)};
}

TEST(DibtoolAlpha, AlphaRoundTripsThroughPngAndA32BitV5Bmp) {
    test_files::ScratchDir scratch;
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{64, 3}}) {
        SCOPED_TRACE(width);
        const RgbaImage picture = TranslucentPhoto(width, height);
        const std::string source = scratch.Path("in.bmp").string();
        const std::string png = scratch.Path("out.png").string();
        const std::string back = scratch.Path("back.bmp").string();
        test_files::WriteBytes(source, MakeAlphaBmp(picture));
        ASSERT_EQ(RunDibtool({"convert", source, png}).exit_code, 0);
        EXPECT_EQ(ReadPngRgba(png), picture);
        const auto run = RunDibtool({"convert", png, back});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto bytes = test_files::ReadBytes(back);
        const V5Fields fields = HeaderFields(bytes);
        EXPECT_EQ(fields.size, 124u);
        EXPECT_EQ(fields.bit_count, 32u);
        EXPECT_EQ(fields.compression, 3u);  // BI_BITFIELDS
        EXPECT_EQ(fields.alpha_mask, 0xFF000000u);
        const auto original = MakeAlphaBmp(picture);
        // Compares from byte 138, where MakeAlphaBmp puts its bits, with the place the output's
        // own file header names. The form of std::equal with both ends also compares lengths, so
        // stray bytes after the output's bits would fail.
        EXPECT_TRUE(std::equal(original.begin() + 138, original.end(), bytes.begin() + Le32(bytes, 10), bytes.end()))
            << "the pixels and their alpha";
        bool missing = false;
        const auto pillow = ReadWithPillow(back, &missing);
        if (!missing) {
            EXPECT_EQ(pillow, picture) << "Pillow reads the BMP's alpha";
        }
        // The BMP that dibtool itself wrote goes back in, over the first PNG, which closes the
        // circle: a header that other readers take but the tool misreads would show here.
        ASSERT_EQ(RunDibtool({"convert", back, png}).exit_code, 0);
        EXPECT_EQ(ReadPngRgba(png), picture);
    }
}

// PNGs with alpha cut short, an RGBA one and a palette with tRNS: refused with nothing written,
// and read as far as they go with --lenient, still with their alpha.
TEST(DibtoolAlpha, APngWithAlphaCutShortIsRefusedUnlessLenient) {
    test_files::ScratchDir scratch;
    const std::string source = scratch.Path("in.bmp").string();
    const std::string png = scratch.Path("good.png").string();
    const std::string output = scratch.Path("out.bmp").string();
    for (const RgbaImage& picture :
         {TranslucentPhoto(41, 29), WithAlpha(ColourPicture(41, 29, 3), {255, 255, 0, 128})}) {
        test_files::WriteBytes(source, MakeAlphaBmp(picture));
        ASSERT_EQ(RunDibtool({"convert", source, png}).exit_code, 0);
        const auto bytes = test_files::ReadBytes(png);
        SCOPED_TRACE(bytes[25]);  // the colour type
        // Cuts right after the 8-byte signature, after the IHDR chunk (25 more bytes, to 33), in
        // the middle, and 13 bytes from the end. The closing IEND chunk is 12 bytes, so the last
        // cut also takes one byte of the chunk before it.
        for (const std::size_t cut : {std::size_t{8}, std::size_t{33}, bytes.size() / 2, bytes.size() - 13}) {
            SCOPED_TRACE(cut);
            const std::string cutPng = scratch.Path("cut.png").string();
            test_files::WriteBytes(cutPng, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
            const auto strict = RunDibtool({"convert", cutPng, output});
            EXPECT_EQ(strict.exit_code, 1);
            EXPECT_NE(strict.err.find(cutPng + ": is cut short after "), std::string::npos) << strict.err;
            EXPECT_FALSE(std::filesystem::exists(output));
            // The two earliest cuts stop before any pixel data, so the lenient reading is asked
            // only of the later ones.
            if (cut < bytes.size() / 2) continue;
            const auto lenient = RunDibtool({"convert", "--lenient", cutPng, output});
            ASSERT_EQ(lenient.exit_code, 0) << lenient.err;
            EXPECT_EQ(HeaderFields(test_files::ReadBytes(output)).alpha_mask, 0xFF000000u);
            // The next round's strict run must leave no output file, and that check would be met
            // by this one if it stayed.
            std::filesystem::remove(output);
        }
    }
}

TEST(DibtoolAlpha, FewerBitsDropAlphaWithOneNoteOrCompositeOverTheBackground) {
    test_files::ScratchDir scratch;
    // Red at alpha 0, 128 and 255.
    RgbaImage picture{3, 1, {255, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 255}};
    const std::string source = scratch.Path("in.png").string();
    test_files::WriteBytes(scratch.Path("in.bmp"), MakeAlphaBmp(picture));
    ASSERT_EQ(RunDibtool({"convert", scratch.Path("in.bmp").string(), source}).exit_code, 0);
    const std::string ppm = scratch.Path("out.ppm").string();
    const std::string bmp = scratch.Path("out.bmp").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::vector<std::uint8_t> rgb;
        bool noted;
    };
    // Dropping alpha leaves the stored colour as it is, so all three pixels come out pure red,
    // even the one that was clear.
    const std::vector<std::uint8_t> dropped{255, 0, 0, 255, 0, 0, 255, 0, 0};
    // At alpha 128 the background shows through by 127 of 255: over white that leaves red at 255
    // and green and blue at 127.
    const std::vector<std::uint8_t> overWhite{255, 255, 255, 255, 127, 127, 255, 0, 0};
    // Over blue the middle pixel is 128 parts red and 127 parts blue. The clear pixel is the
    // background alone and the opaque one is untouched.
    const std::vector<std::uint8_t> overBlue{0, 0, 255, 128, 0, 127, 255, 0, 0};
    for (const Case& c : std::vector<Case>{
             {{"--bits", "24"}, bmp, dropped, true},
             {{"--bits", "8"}, bmp, dropped, true},
             {{"-q", "--bits", "24"}, bmp, dropped, false},
             {{}, ppm, dropped, true},
             {{"--background", "white", "--bits", "24"}, bmp, overWhite, false},
             {{"--background", "#0000ff"}, bmp, overBlue, false},
             {{"--background", "#00f"}, ppm, overBlue, false},
             {{"--background", "white"}, scratch.Path("flat.png").string(), overWhite, false},
             {{"--background", "white", "--bits", "32"}, bmp, overWhite, false},
         }) {
        SCOPED_TRACE(c.arguments.empty() ? c.output : c.arguments.back());
        std::vector<std::string> arguments{"convert", source, c.output};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = RunDibtool(arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string note = "dibtool: " + source + ": its alpha is dropped";
        EXPECT_EQ(run.err.find(note) != std::string::npos, c.noted) << run.err;
        // The first and last places found are the same for one note and for none, when both are
        // npos; a second note would set them apart.
        EXPECT_EQ(run.err.find(note), run.err.rfind(note)) << "one note";
        // Output that is not a PPM is turned into one by dibtool first, so a single reader serves
        // all the cases.
        std::string ppmOf = c.output;
        if (!c.output.ends_with(".ppm")) {
            ppmOf = scratch.Path("check.ppm").string();
            ASSERT_EQ(RunDibtool({"convert", c.output, ppmOf}).exit_code, 0);
        }
        const auto pixels = dibtool_test::ReadPixelFile(ppmOf);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->rgb, c.rgb);
    }
    // Five digits, an unknown name, digits that are not hexadecimal and an empty value. Three
    // digits are a valid short form, as #00f above shows.
    for (const char* bad : {"#12345", "nocolour", "#gg0000", ""}) {
        const auto run = RunDibtool({"convert", "--background", bad, source, ppm});
        EXPECT_EQ(run.exit_code, 2) << bad;
        EXPECT_NE(run.err.find("--background takes"), std::string::npos) << run.err;
    }
}

// The alpha plane and the PNG writer's filtered and compressed rows count against the ceiling.
TEST(DibtoolAlpha, TheMemoryCeilingCoversThePngWritersBuffers) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("in.bmp").string();
    const std::string output = scratch.Path("out.png").string();
    // A million pixels hold 4,000,000 bytes, and RGBA rows made ready for a PNG take 4,001,000,
    // with one filter byte for each of the 1000 rows. Under a ceiling of 10M too little is left
    // for the compressed rows, which the message must name.
    test_files::WriteBytes(input, MakeAlphaBmp(TranslucentPhoto(1000, 1000)));
    const auto limited = RunDibtool({"convert", input, output}, {.environment = {"P16_GLOBAL_MEMORY=10M"}});
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_NE(limited.err.find(input + ": not enough memory for the PNG file's compressed rows"), std::string::npos)
        << limited.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    // The same conversion without the ceiling has to succeed, which shows that the limit alone
    // caused the refusal.
    EXPECT_EQ(RunDibtool({"convert", input, output}).exit_code, 0);
}

// Grain over a gradient, which Huffman codes alone compress better than matches do: the
// default level tries them after libdeflate, in a buffer of its own. Where the ceiling leaves no
// room for that buffer, the picture is written all the same, from the stream in hand.
TEST(DibtoolAlpha, TheMemoryCeilingLeavesOutOnlyTheTryOfHuffmanCodesAlone) {
    test_files::ScratchDir scratch;
    Image grain{160, 120, {}};
    unsigned seed = 99;
    for (int y = 0; y < grain.height; ++y) {
        for (int x = 0; x < grain.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                // The gradient is x + 2y with each channel 40 further on, and the noise adds 0 to
                // 4. The sum wraps at 256: the last pixel's blue can reach 481, stored as 225.
                grain.rgb.push_back(static_cast<std::uint8_t>(x + y * 2 + c * 40 + static_cast<int>((seed >> 16) % 5)));
            }
        }
    }
    const std::string input = scratch.Path("in.bmp").string();
    const std::string output = scratch.Path("out.png").string();
    test_files::WriteBytes(input, MakeBmp(grain, 24, {}));
    ASSERT_EQ(RunDibtool({"convert", input, output}).exit_code, 0);
    // The size when the extra try has all the room it wants; the file written under the least
    // ceiling is measured against it.
    const auto unlimited = std::filesystem::file_size(output);
    // The least ceiling under which the conversion succeeds.
    std::size_t fails = 0;
    std::size_t converts = std::size_t{16} << 20;
    // Halves the gap between a ceiling that fails and one that converts until they are neighbours:
    // from 16 MiB, which is 2 to the power 24, that takes 24 runs. Neither starting value is tried
    // in the loop, and the search relies on more memory never turning success into failure.
    while (converts - fails > 1) {
        const std::size_t ceiling = (fails + converts) / 2;
        const auto run =
            RunDibtool({"convert", input, output}, {.environment = {"P16_GLOBAL_MEMORY=" + std::to_string(ceiling)}});
        (run.exit_code == 0 ? converts : fails) = ceiling;
    }
    // The last run of the search may have been a failing one, so the least working ceiling is run
    // again to have its own output and messages to look at.
    const auto least =
        RunDibtool({"convert", input, output}, {.environment = {"P16_GLOBAL_MEMORY=" + std::to_string(converts)}});
    ASSERT_EQ(least.exit_code, 0) << least.err;
    EXPECT_EQ(least.err, "");
    // A larger file is the sign that the try was left out: had it fitted under this ceiling, the
    // size would match the unlimited run. Exit code 0, silence and equal pixels show that nothing
    // else was lost.
    EXPECT_GT(std::filesystem::file_size(output), unlimited);
    EXPECT_EQ(ReadPngRgba(output), WithAlpha(grain, {}));
}

TEST(DibtoolAlpha, Bits32MakesAnOpaqueV5BmpOfAnyInput) {
    test_files::ScratchDir scratch;
    const Image picture = MakePicture(13, 5, {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF});
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(picture, 4, {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF}));
    const std::string output = scratch.Path("out.bmp").string();
    const auto run = RunDibtool({"convert", "--bits", "32", input, output});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto bytes = test_files::ReadBytes(output);
    const V5Fields fields = HeaderFields(bytes);
    EXPECT_EQ(fields.size, 124u);
    EXPECT_EQ(fields.bit_count, 32u);
    EXPECT_EQ(fields.alpha_mask, 0xFF000000u);
    const auto pixels = test_files::ReadBytes(output);
    // Starts at the fourth byte of the first pixel and moves a pixel at a time, so it sees the
    // alpha bytes alone. There is no row padding to step over at 32 bits.
    for (std::size_t at = Le32(bytes, 10) + 3; at < bytes.size(); at += 4) ASSERT_EQ(bytes[at], 255) << at;
    ASSERT_EQ(RunDibtool({"convert", output, scratch.Path("out.png").string()}).exit_code, 0);
    EXPECT_EQ(ReadPngRgba(scratch.Path("out.png")), WithAlpha(picture, {}));
    // Run-length coding and dithering have no use at 32 bits, and asking for them together is
    // refused as a usage error, not ignored.
    for (const char* flag : {"--rle", "--dither"}) {
        EXPECT_EQ(RunDibtool({"convert", "--bits", "32", flag, input, output}).exit_code, 2) << flag;
    }
}

TEST(DibtoolAlpha, Bits16IsBiRgbAtFiveBitsAChannelNearTheSourceForEveryReader) {
    test_files::ScratchDir scratch;
    const Image picture = MakePicture(37, 23, {});
    const std::string input = scratch.Path("in.bmp").string();
    // An even alpha of 200 makes the input translucent, so the note about dropped alpha must
    // appear, while the colours to compare stay those of the picture.
    test_files::WriteBytes(input, MakeAlphaBmp(WithAlpha(picture, {200})));
    const std::string output = scratch.Path("out.bmp").string();
    const auto run = RunDibtool({"convert", "--bits", "16", input, output});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("its alpha is dropped at 16 bits"), std::string::npos) << run.err;
    const auto bytes = test_files::ReadBytes(output);
    EXPECT_EQ(HeaderFields(bytes).bit_count, 16u);
    EXPECT_EQ(HeaderFields(bytes).compression, 0u);  // BI_RGB
    ASSERT_EQ(RunDibtool({"convert", output, scratch.Path("out.ppm").string()}).exit_code, 0);
    const auto ours = dibtool_test::ReadPixelFile(scratch.Path("out.ppm"));
    ASSERT_TRUE(ours);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        // Five bits leave 32 levels about 8 apart. Cutting 255 to 31 and widening it by a plain
        // shift gives 248, 7 away, so a limit of 8 allows for cutting, rounding and either way of
        // widening.
        ASSERT_LE(std::abs(int{ours->rgb[i]} - int{picture.rgb[i]}), 8) << i;
    }
    bool failed = false;
    const auto pillow = dibtool_test::DecodeWithPillow(output, &failed);
    EXPECT_FALSE(failed);
    // Readers widen 5 bits to 8 each their own way; each must land near the source.
    for (std::size_t i = 0; pillow && i < picture.rgb.size(); ++i) {
        ASSERT_LE(std::abs(int{pillow->rgb[i]} - int{picture.rgb[i]}), 8) << i;
    }
    EXPECT_EQ(RunDibtool({"convert", "--bits", "16", "--dither", input, output}).exit_code, 2);
}

// ---- Resolution ----

std::int32_t PelsPerMeterOf(const std::string& bmp) {
    // Reads the horizontal resolution, at byte 24 of the info header; the vertical one follows at
    // 28 and is not looked at here.
    return static_cast<std::int32_t>(Le32(test_files::ReadBytes(bmp), 14 + 24));
}

TEST(DibtoolResolution, IsKeptThroughPngPhysAndEveryBmpDepth) {
    test_files::ScratchDir scratch;
    const Image picture = MakePicture(21, 9, {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF});
    std::vector<std::uint8_t> bmp = MakeBmp(picture, 24, {});
    // Patches the low two bytes of both resolution fields in the finished file: C4 0E is 0x0EC4,
    // or 3780. The upper two bytes keep what MakeBmp wrote.
    for (std::size_t at : {std::size_t{14 + 24}, std::size_t{14 + 28}}) {  // 3780 pixels a metre: 96 a inch
        bmp[at] = 0xC4, bmp[at + 1] = 0x0E;
    }
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, bmp);
    const std::string png = scratch.Path("out.png").string();
    ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
    png_image image;
    std::memset(&image, 0, sizeof image);
    const auto bytes = test_files::ReadBytes(png);
    // The whole pHYs chunk up to its checksum: a length of 9, the type, the two resolutions with
    // the high byte first, the reverse of the BMP's order, and unit 1 for the metre.
    const std::vector<std::uint8_t> phys{0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), phys.begin(), phys.end()), bytes.end()) << "pHYs";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--bits", "8"}, {"--bits", "4", "--rle"}, {"--bits", "32"}}) {
        // The BMP source tests the direct path and the PNG source the way back from pHYs, so a
        // value lost on only one of them is found.
        for (const std::string& from : {input, png}) {
            SCOPED_TRACE(from + (options.empty() ? "" : " --bits " + options[1]));
            const std::string out = scratch.Path("out.bmp").string();
            std::vector<std::string> arguments{"convert", from, out};
            arguments.insert(arguments.end(), options.begin(), options.end());
            ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
            EXPECT_EQ(PelsPerMeterOf(out), 3780);
        }
    }
}

// ---- V4 and V5 headers, and colour profiles ----

std::filesystem::path SuiteDir() {
    const std::filesystem::path dir = std::filesystem::path(DIBTOOL_TEST_DIR) / "../../../shared/bmpsuite";
    // An empty path stands for a suite that is not there; looking for the `g` directory inside it
    // rules out a folder of the right name without its files.
    return std::filesystem::exists(dir / "g") ? dir : std::filesystem::path{};
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    // The offset is tested first so that the subtraction cannot wrap, and comparing `size` with
    // what remains avoids a sum that could overflow. A range that does not fit gives an empty
    // result, which matters because the numbers come from file headers.
    if (at > bytes.size() || size > bytes.size() - at) return {};
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// The profile a V5 header names, as the file holds it.
std::vector<std::uint8_t> ProfileOf(const std::vector<std::uint8_t>& bmp) {
    // The header holds the profile's offset at byte 112 and its size at 116. The offset counts
    // from the start of the info header, hence the 14 added. The fields exist only in a header of
    // 124 bytes, which the caller checks first.
    return Slice(bmp, 14 + Le32(bmp, 14 + 112), Le32(bmp, 14 + 116));
}

TEST(DibtoolHeaderKind, V4AndV5HeadersKeepTheirFieldsAndProfilesAtEveryDepth) {
    if (SuiteDir().empty()) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    test_files::ScratchDir scratch;
    for (const char* name : {"g/pal8v4.bmp", "g/pal8v5.bmp", "q/rgb24prof.bmp", "q/rgb24lprof.bmp"}) {
        const std::string input = (SuiteDir() / name).string();
        const auto original = test_files::ReadBytes(input);
        const std::uint32_t size = Le32(original, 14);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, {"--bits", "24"}, {"--bits", "4"}, {"--bits", "8", "--rle"}}) {
            SCOPED_TRACE(std::string(name) + (options.empty() ? "" : " --bits " + options[1]));
            const std::string output = scratch.Path("out.bmp").string();
            std::vector<std::string> arguments{"convert", input, output};
            arguments.insert(arguments.end(), options.begin(), options.end());
            const auto run = RunDibtool(arguments);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const auto bytes = test_files::ReadBytes(output);
            ASSERT_EQ(Le32(bytes, 14), size);
            EXPECT_EQ(Le32(bytes, 14 + 24), 2835u) << "resolution";
            // Colour space, end points, gammas and intent as they were; the profile behind the bits.
            const std::size_t fieldsEnd = std::min<std::size_t>(size, 112);
            // Compares from the colour space field up to the profile offset, which may rightly
            // change with the size of the bits. A V4 header ends at 108 and gives 52 bytes; a V5
            // one stops at 112 and gives 56, with the intent.
            EXPECT_EQ(Slice(bytes, 14 + 56, fieldsEnd - 56), Slice(original, 14 + 56, fieldsEnd - 56));
            if (size >= 124 && Le32(original, 14 + 116) != 0) {
                EXPECT_EQ(ProfileOf(bytes), ProfileOf(original));
                // The profile must end exactly where the file does, with nothing after it. This
                // also shows that the offset was worked out anew for the new table and bits.
                EXPECT_EQ(14 + Le32(bytes, 14 + 112) + Le32(bytes, 14 + 116), bytes.size());
            }
            bool failed = false;
            const auto pillow = dibtool_test::DecodeWithPillow(output, &failed);
            EXPECT_FALSE(failed) << "Pillow reads the carried header";
            // Fewer bits may change colours, so exact pixels are asked only of the unchanged depth
            // and of 24 bits. `options[1]` is the value after --bits, and the empty list is tested
            // first because it has no such element.
            if (pillow && (options.empty() || options[1] == "24")) {
                EXPECT_EQ(dibtool_test::DifferingPixels(*pillow, *dibtool_test::DecodeWithPillow(input)), 0u);
            }
        }
    }
}

// The suite's files with alpha, each to PNG, against its rendering read by Pillow: colours and
// alpha exact where the rendering has 8 bits a sample, within a level where it has 16 (Pillow
// keeps their high byte, dibtool rounds); the colour under alpha 0 is nobody's.
TEST(DibtoolHeaderKind, TheSuitesAlphaFilesKeepTheirAlphaInPng) {
    if (SuiteDir().empty()) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    struct Rendered {
        const char* file;
        const char* png;
        int tolerance;
    };
    test_files::ScratchDir scratch;
    const std::string png = scratch.Path("out.png").string();
    for (const Rendered& rendered :
         {Rendered{"q/rgba32-1.bmp", "rgba32.png", 0}, Rendered{"q/rgba32-2.bmp", "rgba32.png", 0},
          Rendered{"q/rgba32abf.bmp", "rgba32.png", 0}, Rendered{"q/rgba32h56.bmp", "rgba32.png", 0},
          Rendered{"q/rgba16-4444.bmp", "rgba16-4444.png", 0}, Rendered{"q/rgba16-1924.bmp", "rgba16-1924.png", 0},
          Rendered{"q/rgba32-1010102.bmp", "rgba32-1010102.png", 0},
          Rendered{"q/rgba32-61754.bmp", "rgba32-61754.png", 1},
          Rendered{"q/rgba32-81284.bmp", "rgba32-81284.png", 1}}) {
        SCOPED_TRACE(rendered.file);
        const auto run = RunDibtool({"convert", (SuiteDir() / rendered.file).string(), png});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        bool missing = false;
        const auto expected = ReadWithPillow(SuiteDir() / "html" / rendered.png, &missing);
        if (missing) GTEST_SKIP() << "Pillow is missing";
        const auto ours = ReadPngRgba(png);
        ASSERT_TRUE(expected && ours);
        // The loop below uses one index for both pictures, so their sizes must agree before it
        // starts.
        ASSERT_EQ(ours->rgba.size(), expected->rgba.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ours->rgba.size(); i += 4) {
            const bool clear = ours->rgba[i + 3] == 0 && expected->rgba[i + 3] == 0;
            // Where both pixels are clear the comparison starts at channel 3 and so covers alpha
            // alone. The break counts a pixel once, however many of its channels differ.
            for (std::size_t channel = clear ? 3 : 0; channel < 4; ++channel) {
                if (std::abs(int{ours->rgba[i + channel]} - int{expected->rgba[i + channel]}) > rendered.tolerance) {
                    ++differing;
                    break;
                }
            }
        }
        EXPECT_EQ(differing, 0u);
        // Colour type 2 would be RGB without alpha; the pixel check above would miss that only if
        // the rendering were opaque throughout.
        EXPECT_NE(test_files::ReadBytes(png)[25], 2) << "the alpha is kept";
    }
}

// A stream is read no further than its bits: a profile behind them is not carried, and the header
// then names none.
TEST(DibtoolHeaderKind, AProfileAStreamCannotGiveIsDroppedWithANote) {
    if (SuiteDir().empty()) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    test_files::ScratchDir scratch;
    const auto original = test_files::ReadBytes(SuiteDir() / "q/rgb24prof.bmp");
    const std::string output = scratch.Path("out.bmp").string();
    const std::string errors = scratch.Path("err.txt").string();
    // Runs through the shell because the input must come from a pipe, where the tool cannot go
    // back or see the length. The status checked is that of dibtool, the last command of the pipe,
    // and its messages go to a file to be searched.
    const std::string pipeline = "cat '" + (SuiteDir() / "q/rgb24prof.bmp").string() +
                                 "' | '" DIBTOOL_PATH "' convert - '" + output + "' 2>'" + errors + "'";
    ASSERT_EQ(std::system(pipeline.c_str()), 0);
    const auto noted = test_files::ReadBytes(errors);
    EXPECT_NE(std::string(noted.begin(), noted.end()).find("standard input: its colour profile is not carried"),
              std::string::npos);
    const auto bytes = test_files::ReadBytes(output);
    // With the profile gone, the header may no longer claim one: the colour space becomes plain
    // sRGB and the profile size 0, so a reader will not look for data that is not there.
    EXPECT_EQ(Le32(bytes, 14 + 56), 0x73524742u);  // sRGB
    EXPECT_EQ(Le32(bytes, 14 + 116), 0u);
    // A profile past the file's end is no profile either.
    auto cut = original;
    // The profile lies behind the bits, so losing the last 100 bytes shortens the profile and
    // leaves the pixels whole. The conversion therefore succeeds with a note, instead of being
    // refused as a cut picture would be.
    cut.resize(original.size() - 100);
    const std::string shortProfile = scratch.Path("cut.bmp").string();
    test_files::WriteBytes(shortProfile, cut);
    const auto cutRun = RunDibtool({"convert", shortProfile, output});
    ASSERT_EQ(cutRun.exit_code, 0) << cutRun.err;
    EXPECT_NE(cutRun.err.find("lie past the file's end"), std::string::npos) << cutRun.err;
    EXPECT_EQ(Le32(test_files::ReadBytes(output), 14 + 116), 0u);
}

}  // namespace
