// dibtool convert between depths and compressions: what it writes reads back, through dibtool
// and through Pillow, to the pixels it read wherever the new depth can hold them.
#include <gtest/gtest.h>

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

// Colour tables for our own pictures (0x00RRGGBB).
const std::vector<std::uint32_t> kTwoColours = {0x00102030, 0x00F0E0D0};
// Twelve entries need four bits: 12 is at most 16 but more than 2, so DepthHolds turns down the
// one-bit target for this table.
const std::vector<std::uint32_t> kTwelveColours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                                   0xFF00FF, 0x808080, 0x400000, 0x004000, 0x000040, 0xFFFFFF};
// Builds 200 colours, too many for a 4-bit table and few enough for an 8-bit one. Despite the name
// they are not greys: red rises, blue falls and green wraps round.
std::vector<std::uint32_t> Grey200() {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // The quotient grows by at least one per entry, because 255 / 199 is above one, so no two
        // colours are alike. Entry 100 has level 25500 / 199 = 128, green 896 & 0xFF = 128 and
        // blue 127: 0x0080807F.
        const std::uint32_t level = i * 255 / 199;
        table.push_back((level << 16) | (((level * 7) & 0xFF) << 8) | (255 - level));
    }
    return table;
}

// One picture to convert. The table is empty for the 24-bit source, a case DepthHolds must settle
// before it counts colours.
struct Source {
    std::string name;
    int bits;
    std::vector<std::uint32_t> table;
    int width;
    int height;
};

// Odd widths put runs and absolute runs against row ends and odd nibble counts.
std::vector<Source> Sources() {
    // Every row here needs padding to its four-byte boundary: 37 one-bit pixels take 5 bytes of 8,
    // 61 four-bit ones 31 of 32, 129 eight-bit ones 129 of 132, and 17 true-colour ones 51 of 52.
    return {{"one_bit", 1, kTwoColours, 37, 9},
            {"four_bit", 4, kTwelveColours, 61, 23},
            {"eight_bit", 8, Grey200(), 129, 31},
            {"true_colour", 24, {}, 17, 11}};
}

// What each source becomes at each depth; the depth holds the pixels when its table can hold
// every colour of the source.
struct Target {
    // The test tells the 4-bit run-length and the palette-index targets by the last option, so
    // those flags must stay at the end and the list must not be empty.
    std::vector<std::string> options;
    // The depth that the options ask for, as a number for DepthHolds; change the two together.
    int bits;
};
const Target kTargets[] = {
    {{"--bits", "1"}, 1},
    {{"--bits", "4"}, 4},
    {{"--bits", "4", "--rle"}, 4},
    {{"--bits", "8"}, 8},
    {{"--bits", "8", "--rle"}, 8},
    {{"--bits", "24"}, 24},
    {{"--bits", "8", "--rle", "--palette-indices"}, 8},
};

bool DepthHolds(const Source& source, int bits) {
    if (bits == 24) return true;
    // This must come before the size test: a 24-bit source has an empty table, and 0 colours would
    // pass as fitting any depth.
    if (source.bits == 24) return false;
    return source.table.size() <= (std::size_t{1} << bits);
}

// Reads a BMP back by a second dibtool run that turns it into a PPM. The caller reuses the same
// PPM path, so the exit code is checked first: after a failed run the file there could be an
// earlier target's.
std::optional<Image> DecodeWithDibtool(const std::string& bmp, const std::string& ppm) {
    const auto run = RunDibtool({"convert", bmp, ppm});
    if (run.exit_code != 0) return std::nullopt;
    return ReadPixelFile(ppm);
}

TEST(DibtoolConvert, DepthsAndCompressionsReadBackToTheSamePixels) {
    test_files::ScratchDir scratch;
    bool pillowMissing = false;
    for (const Source& source : Sources()) {
        const Image picture = MakePicture(source.width, source.height, source.table);
        const std::string input = scratch.Path(source.name + ".bmp").string();
        test_files::WriteBytes(input, MakeBmp(picture, source.bits, source.table));
        for (const Target& target : kTargets) {
            const bool indices = target.options.back() == "--palette-indices";
            // A true-colour source has no table and so no indices to keep. That leaves 27
            // conversions of the 4 x 7 pairs.
            if (indices && source.bits == 24) continue;
            std::string label = source.name;
            for (const std::string& option : target.options) label += " " + option;
            SCOPED_TRACE(label);
            const std::string output = scratch.Path("out.bmp").string();
            std::vector<std::string> arguments{"convert", input, output};
            arguments.insert(arguments.end(), target.options.begin(), target.options.end());
            const auto run = RunDibtool(arguments);
            ASSERT_EQ(run.exit_code, 0) << run.err;

            const auto ours = DecodeWithDibtool(output, scratch.Path("out.ppm").string());
            ASSERT_TRUE(ours);
            ASSERT_EQ(ours->width, source.width);
            ASSERT_EQ(ours->height, source.height);
            // Where colours must be lost, the test stops at a successful conversion, a readable
            // file and the right size.
            if (!DepthHolds(source, target.bits)) continue;
            EXPECT_EQ(DifferingPixels(*ours, picture), 0u);

            // Pillow 9.4 misreads odd-length absolute runs of BI_RLE4, which the encoder writes.
            const bool rle4 = target.bits == 4 && target.options.back() == "--rle";
            if (rle4) continue;
            bool pillowFailed = false;
            const auto pillow = DecodeWithPillow(output, &pillowFailed);
            EXPECT_FALSE(pillowFailed);
            if (!pillow) {
                // Noted and not skipped at once, so that the remaining targets still get dibtool's
                // own read-back.
                pillowMissing = true;
                continue;
            }
            EXPECT_EQ(DifferingPixels(*pillow, picture), 0u);
        }
    }
    if (pillowMissing) GTEST_SKIP() << "Pillow is missing: only dibtool read the files back";
}

TEST(DibtoolConvert, RunLengthOutputIsCompressedAndSaysSo) {
    test_files::ScratchDir scratch;
    const Image flat = MakePicture(240, 40, kTwelveColours);
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(flat, 8, kTwelveColours));
    const std::string output = scratch.Path("out.bmp").string();
    // No --bits here: the 8-bit depth of the input is expected to carry over, hence BI_RLE8 below.
    // Uncompressed, the bits take 240 x 40 = 9600 bytes, with no row padding.
    ASSERT_EQ(RunDibtool({"convert", input, output, "--rle"}).exit_code, 0);
    const auto info = RunDibtool({"info", "--json", output});
    EXPECT_NE(info.out.find("\"compression\": \"BI_RLE8\""), std::string::npos) << info.out;
    EXPECT_LT(test_files::ReadBytes(output).size(), test_files::ReadBytes(input).size());
}

// The codecs' libraries are opened by the formats that need them alone, as the loader's trace
// of the files it loads shows: BMP and netpbm conversions map none of them.
TEST(DibtoolConvert, OnlyTheFormatsThatNeedACodecOpenItsLibrary) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(40, 20, kTwelveColours), 8, kTwelveColours));
    // With this variable glibc's loader writes its trace to standard error, so the checks below
    // search run.err.
    const dibtool_test::RunOptions traced{.environment = {"LD_DEBUG=files"}};
    const auto opens = [](const dibtool_test::RunResult& run, const char* library) {
        // Matches the start of a library's name, so "libpng" also finds "file=libpng16.so.16". A
        // library opened by a full path would not match.
        return run.err.find(std::string("file=") + library) != std::string::npos;
    };
    const auto ppm = RunDibtool({"convert", input, scratch.Path("out.ppm").string()}, traced);
    ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
    for (const char* library : {"libpng", "libjpeg", "libdeflate", "libz"})
        EXPECT_FALSE(opens(ppm, library)) << library;
    const std::string png = scratch.Path("out.png").string();
    const auto written = RunDibtool({"convert", input, png}, traced);
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // Writing a PNG and reading one use different libraries: libdeflate here, libpng in the run
    // below, which takes this run's output as its input.
    EXPECT_TRUE(opens(written, "libdeflate"));
    EXPECT_FALSE(opens(written, "libpng"));
    const auto read = RunDibtool({"convert", png, scratch.Path("back.bmp").string()}, traced);
    ASSERT_EQ(read.exit_code, 0) << read.err;
    EXPECT_TRUE(opens(read, "libpng"));
    EXPECT_FALSE(opens(read, "libjpeg"));
}

}  // namespace
