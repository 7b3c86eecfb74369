// dibtool convert to fewer colours than the input has: palettes chosen for photos made with
// Pillow and ImageMagick, colours kept exactly when they fit, dithering, and the BMP suite's
// oversized palette.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::DecodeWithPillow;
using dibtool_test::DifferingPixels;
using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;

// The Pillow generator of photo-like pictures that the colour benchmark uses.
const std::string kPhotoMaker = DIBTOOL_TEST_DIR "/../../bench/make_photos.py";

// Runs a shell command built from our own scratch paths; true when it exits 0.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Photos and results both pass through the tool's own convert to PPM, so later comparisons are
// between pixels as the tool reads them. Calls with one scratch directory share decoded.ppm; each
// picture is read into memory before the next call overwrites it.
std::optional<Image> Decode(const std::filesystem::path& bmp, const test_files::ScratchDir& scratch) {
    const std::string ppm = scratch.Path("decoded.ppm").string();
    // The exit code must be checked first: after a failed run, decoded.ppm may still hold the
    // picture of an earlier call.
    if (RunDibtool({"convert", bmp.string(), ppm}).exit_code != 0) return std::nullopt;
    return ReadPixelFile(ppm);
}

// Counts the pixels of each colour, keyed as 0xRRGGBB; the size of the map is the number of
// different colours in use.
std::map<std::uint32_t, std::size_t> ColourCounts(const Image& image) {
    std::map<std::uint32_t, std::size_t> counts;
    // Adding 2 to i, not subtracting it from the size, keeps the unsigned comparison right for an
    // empty image, which gives an empty map.
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        ++counts[static_cast<std::uint32_t>(image.rgb[i]) << 16 | static_cast<std::uint32_t>(image.rgb[i + 1]) << 8 |
                 image.rgb[i + 2]];
    }
    return counts;
}

// A shift of 16 takes red, 8 green and 0 blue: 0xC0DCC0 at 8 gives 0xDC, 220. The result is a
// signed int so that callers can subtract channels and get a negative difference.
int Channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// Mean squared difference per channel; the images must be the same size.
double MeanSquaredError(const Image& a, const Image& b) {
    // The loop takes its length from `a` and uses the same index in `b`, so a smaller `b` would be
    // read past its end. Callers compare width and height first where the two could differ.
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double difference = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
        sum += difference * difference;
    }
    // The divisor is the number of channel values, not of pixels: one pixel that is off by 3 in
    // red alone gives 9 / 3 = 3. The image must not be empty, or this is 0 / 0.
    return sum / static_cast<double>(a.rgb.size());
}

// The error of mapping each pixel to the nearest of `table` (0xRRGGBB).
double FixedPaletteError(const Image& image, const std::vector<std::uint32_t>& table) {
    Image mapped = image;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        // The table needs at least one colour, since its first is read before the search.
        std::uint32_t best = table[0];
        // Larger than any possible distance, which is at most 3 x 255 x 255 = 195075, so the first
        // colour tried replaces it.
        int bestDistance = 1 << 30;
        for (const std::uint32_t colour : table) {
            int distance = 0;
            for (int c = 0; c < 3; ++c) {
                // Channel c of the pixel is matched with the same channel of the colour: c = 0, 1,
                // 2 gives shifts of 16, 8 and 0.
                const int difference = image.rgb[i + static_cast<std::size_t>(c)] - Channel(colour, 16 - 8 * c);
                distance += difference * difference;
            }
            // With a strict comparison, the earlier of two equally near colours in the table wins,
            // so the result does not change from run to run.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = colour;
            }
        }
        for (int c = 0; c < 3; ++c)
            mapped.rgb[i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(Channel(best, 16 - 8 * c));
    }
    return MeanSquaredError(image, mapped);
}

// The colours a capture offered without a palette of the image's own: black and white at 1 bit,
// the 16 standard colours at 4 bits and the 20 of the default palette at 8.
std::vector<std::uint32_t> FixedColours(int bits) {
    const std::vector<std::uint32_t> standard = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (bits == 1) return {0x000000, 0xFFFFFF};
    // Depths other than 1 start from the 16 standard colours; at 8 bits four more are added, which
    // makes the 20.
    std::vector<std::uint32_t> colours = standard;
    if (bits == 8) colours.insert(colours.end(), {0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4});
    return colours;
}

struct Photo {
    std::string name;
    std::filesystem::path file;
};

// Photo-like 24-bit pictures: two of Pillow's (a scene, gradients under noise) and a blurred
// ImageMagick plasma, all of odd sizes.
std::vector<Photo> MakePhotos(const test_files::ScratchDir& scratch) {
    // A generator that fails merely leaves its pictures out, so the list may hold anything from
    // none to three. The caller decides from the count whether it can go on.
    std::vector<Photo> photos;
    const std::filesystem::path pillowDir = scratch.Path("pillow");
    if (Shell("/usr/bin/python3 '" + kPhotoMaker + "' '" + pillowDir.string() + "' 97")) {
        photos.push_back({"Pillow scene", pillowDir / "scene.bmp"});
        photos.push_back({"Pillow noise", pillowDir / "noise.bmp"});
    }
    const std::filesystem::path plasma = scratch.Path("plasma.bmp");
    // The fixed seed makes ImageMagick draw the same plasma on each run, and the BMP3: prefix asks
    // for the version 3 header. At 121 pixels a row has 363 bytes and is padded to 364.
    if (Shell("convert -size 121x83 -seed 5 plasma:fractal -blur 0x1 'BMP3:" + plasma.string() + "'")) {
        photos.push_back({"ImageMagick plasma", plasma});
    }
    return photos;
}

std::string Label(const std::vector<std::string>& arguments) {
    std::string label;
    for (const std::string& argument : arguments) label += argument + " ";
    return label;
}

// For each photo, depth and dither setting the output is decoded and measured against its source.
// The yardstick is the error of mapping the same photo to the fixed colours without dithering,
// worked out once per depth.
TEST(DibtoolQuantize, PhotosGetPalettesOfTheirOwnThatBeatTheFixedColours) {
    test_files::ScratchDir scratch;
    const std::vector<Photo> photos = MakePhotos(scratch);
    if (photos.size() < 3) GTEST_SKIP() << "Pillow or ImageMagick is missing";
    const std::filesystem::path output = scratch.Path("out.bmp");
    const std::filesystem::path again = scratch.Path("again.bmp");
    for (const Photo& photo : photos) {
        const auto source = Decode(photo.file, scratch);
        ASSERT_TRUE(source) << photo.name;
        for (const int bits : {1, 4, 8}) {
            // The number of colours a depth can index: 2, 16 or 256.
            const std::size_t room = std::size_t{1} << bits;
            const double fixedError = FixedPaletteError(*source, FixedColours(bits));
            for (const bool dither : {false, true}) {
                std::vector<std::string> arguments = {"convert", photo.file.string(), output.string(), "--bits",
                                                      std::to_string(bits)};
                if (dither) arguments.push_back("--dither");
                SCOPED_TRACE(photo.name + ": " + Label(arguments));
                ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
                const auto result = Decode(output, scratch);
                ASSERT_TRUE(result);
                ASSERT_EQ(result->width, source->width);
                ASSERT_EQ(result->height, source->height);

                const auto counts = ColourCounts(*result);
                EXPECT_LE(counts.size(), room);
                // In whole numbers the least is 192 colours of 256, 12 of 16 and 1 of 2. At 1 bit
                // that bound says almost nothing, so the share of each colour is checked there
                // instead.
                EXPECT_GE(counts.size(), room * 3 / 4) << "a photo's palette uses its room";
                // Every colour stands for a real part of the picture: at 1 bit, not a picture
                // that is nearly all one colour.
                if (bits == 1) {
                    // rgb.size() / 3 is the number of pixels, so each colour must cover more than
                    // a tenth of them. The 121 x 83 plasma has 10043 pixels: a colour with 1004
                    // fails and one with 1005 passes.
                    for (const auto& [colour, count] : counts) EXPECT_GT(count * 10, source->rgb.size() / 3);
                }
                const double error = MeanSquaredError(*source, *result);
                // Beating the fixed colours is not enough: the error must be less than half of
                // theirs.
                EXPECT_LT(error * 2, fixedError) << "error " << error << ", fixed colours " << fixedError;

                // The same conversion is run twice more, over the old output and into a new file.
                // Comparing whole files catches leftovers of the overwritten file and anything
                // that varies between runs or with the output name.
                ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
                // Index 2 is the output path. It stays changed from here on, so the run-length
                // conversion below also writes to `again`.
                arguments[2] = again.string();
                ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
                EXPECT_EQ(test_files::ReadBytes(output), test_files::ReadBytes(again)) << "the same run, the same file";

                // BMP has no run-length coding for 1 bit, and nothing else follows in this loop.
                if (bits == 1) continue;
                // Run-length output holds the same pixels.
                arguments.push_back("--rle");
                ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
                const auto encoded = Decode(again, scratch);
                ASSERT_TRUE(encoded);
                // `result` is the uncompressed output decoded earlier and held in memory, so this
                // compares the two encodings of one conversion.
                EXPECT_EQ(DifferingPixels(*encoded, *result), 0u);
            }
        }
        // Others read the files as we do.
        ASSERT_EQ(RunDibtool({"convert", photo.file.string(), output.string(), "--bits", "8", "--dither"}).exit_code,
                  0);
        const auto dithered = Decode(output, scratch);
        ASSERT_TRUE(dithered);
        // When Pillow gives no picture, only this comparison is left out; the PNG check after it
        // still runs.
        if (const auto pillow = DecodeWithPillow(output)) {
            EXPECT_EQ(DifferingPixels(*pillow, *dithered), 0u);
        }
        // The same pixels from a PNG file get the same colours.
        const std::string png = scratch.Path("photo.png").string();
        ASSERT_EQ(RunDibtool({"convert", photo.file.string(), png}).exit_code, 0);
        // The photo now reaches the palette choice by way of a PNG. Equal results show that
        // colours and dithering depend on the pixels and not on the format they came from.
        ASSERT_EQ(RunDibtool({"convert", png, again.string(), "--bits", "8", "--dither"}).exit_code, 0);
        const auto fromPng = Decode(again, scratch);
        ASSERT_TRUE(fromPng);
        EXPECT_EQ(DifferingPixels(*fromPng, *dithered), 0u);
    }
}

// When the colours fit the depth, nothing may be approximated, so each case demands zero differing
// pixels, not a small error.
TEST(DibtoolQuantize, PicturesOfNoMoreColoursThanTheDepthHoldsKeepEveryPixel) {
    test_files::ScratchDir scratch;
    const std::filesystem::path pillowDir = scratch.Path("pillow");
    if (!Shell("/usr/bin/python3 '" + kPhotoMaker + "' '" + pillowDir.string() + "' 61")) {
        GTEST_SKIP() << "Pillow is missing";
    }
    struct Case {
        std::string name;
        std::filesystem::path file;
        // The depth to convert to, not that of the file.
        int bits;
    };
    std::vector<Case> cases;
    // 24-bit files with Pillow's own palettes of 2, 16 and 256 colours.
    for (const int bits : {1, 4, 8}) {
        const std::filesystem::path file = scratch.Path("pillow" + std::to_string(bits) + ".bmp");
        // The Python program stands in double quotes for the shell and its paths in single quotes
        // for Python. Converting back to RGB drops the palette from the saved file, so the tool
        // has to find the few colours among 24-bit pixels itself.
        ASSERT_TRUE(Shell("/usr/bin/python3 -c \"from PIL import Image; Image.open('" +
                          (pillowDir / "scene.bmp").string() + "').quantize(" + std::to_string(1 << bits) +
                          ").convert('RGB').save('" + file.string() + "')\""));
        cases.push_back({"Pillow, " + std::to_string(1 << bits) + " colours", file, bits});
    }
    // An 8-bit file whose 256-entry table holds twelve colours the pixels use, scattered.
    std::vector<std::uint32_t> table;
    // The product is taken before the exclusive or: entry 3 is 0x030303 ^ 0x5A3C00 = 0x593F03. The
    // blue byte stays equal to i, so all 256 entries differ.
    for (std::uint32_t i = 0; i < 256; ++i) table.push_back(i * 0x010101u ^ 0x5A3C00u);
    // Neighbours such as entries 40 and 41 differ by just 1 in each channel, so merging near
    // colours would be noticed. Twelve colours fit in the 16 of a 4-bit file, although the table
    // itself does not.
    const std::vector<std::uint32_t> twelve = {table[3],   table[40],  table[41],  table[77],  table[100], table[128],
                                               table[129], table[180], table[200], table[201], table[254], table[255]};
    const std::filesystem::path sparse = scratch.Path("sparse.bmp");
    test_files::WriteBytes(sparse, MakeBmp(MakePicture(53, 17, twelve), 8, table));
    cases.push_back({"twelve colours of 256 entries", sparse, 4});

    for (const Case& test : cases) {
        const auto source = Decode(test.file, scratch);
        ASSERT_TRUE(source) << test.name;
        // Checks the input, not the tool's choice of colours: a source with more colours than the
        // depth holds could not keep its pixels whatever the conversion did.
        ASSERT_LE(ColourCounts(*source).size(), std::size_t{1} << test.bits) << test.name;
        const std::string bits = std::to_string(test.bits);
        // Dithering must make no difference here: a pixel whose exact colour is in the palette
        // leaves no error to spread.
        std::vector<std::vector<std::string>> options = {{"--bits", bits}, {"--bits", bits, "--dither"}};
        if (test.bits != 1) options.push_back({"--bits", bits, "--rle", "--dither"});
        for (const auto& option : options) {
            std::vector<std::string> arguments = {"convert", test.file.string(), scratch.Path("out.bmp").string()};
            arguments.insert(arguments.end(), option.begin(), option.end());
            SCOPED_TRACE(test.name + ": " + Label(arguments));
            ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
            const auto result = Decode(scratch.Path("out.bmp"), scratch);
            ASSERT_TRUE(result);
            EXPECT_EQ(DifferingPixels(*result, *source), 0u);
        }
    }
}

TEST(DibtoolQuantize, AnOversizedPaletteKeepsEveryColourAtItsOwnDepth) {
    const auto shared = test_files::SharedDir();
    if (!shared) GTEST_SKIP() << "no shared test data";
    const std::filesystem::path input = *shared / "bmpsuite" / "q" / "pal8oversizepal.bmp";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << input << " is missing";
    test_files::ScratchDir scratch;
    const auto source = Decode(input, scratch);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->width * source->height, 8128);
    // The rest of the test depends on this count: 151 colours fit in 256 entries, so the 8-bit
    // outputs must be exact, but not in 16, so the 4-bit one cannot be.
    ASSERT_EQ(ColourCounts(*source).size(), 151u);
    const std::filesystem::path output = scratch.Path("out.bmp");
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"--bits", "8"}, {"--rle"}, {"--dither"}}) {
        std::vector<std::string> arguments = {"convert", input.string(), output.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        SCOPED_TRACE(Label(arguments));
        ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
        const auto result = Decode(output, scratch);
        ASSERT_TRUE(result);
        EXPECT_EQ(DifferingPixels(*result, *source), 0u);
        // The first 256 entries stay where they were, so the pixel values do too.
        const std::vector<std::uint8_t> in = test_files::ReadBytes(input);
        const std::vector<std::uint8_t> out = test_files::ReadBytes(output);
        // 54 is the 14-byte file header plus a 40-byte info header, and 1024 is 256 table entries
        // of 4 bytes. Both files must reach that far before their tables can be compared.
        ASSERT_GE(in.size(), 54u + 1024u);
        ASSERT_GE(out.size(), 54u + 1024u);
        EXPECT_TRUE(std::equal(in.begin() + 54, in.begin() + 54 + 1024, out.begin() + 54));
    }
    // Fewer bits than its colours need: a palette of the image's own.
    ASSERT_EQ(RunDibtool({"convert", input.string(), output.string(), "--bits", "4"}).exit_code, 0);
    const auto four = Decode(output, scratch);
    ASSERT_TRUE(four);
    // With 151 colours to choose from, the palette has no reason to leave one of its 16 entries
    // unused.
    EXPECT_EQ(ColourCounts(*four).size(), 16u);
    // The bound is looser than for the photos: the error need only be below that of the 16
    // standard colours, not below half of it.
    EXPECT_LT(MeanSquaredError(*source, *four), FixedPaletteError(*source, FixedColours(4)));
}

}  // namespace
