// dibtool and PNG: PNG files of every colour type and depth (made with Pillow and ImageMagick)
// read as Pillow reads them, at every BMP depth; PNG output that Pillow reads back to the pixels.
#include <gtest/gtest.h>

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

// Runs pillow_pngs.py into the directory; false when Pillow is missing.
bool MakePngs(const std::filesystem::path& dir) {
    // The directory stands in single quotes so that the shell takes a path with spaces as one
    // argument.
    const std::string command = "/usr/bin/python3 " DIBTOOL_TEST_DIR "/pillow_pngs.py '" + dir.string() + "'";
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not the exit code, so WEXITSTATUS takes the code out. Code
    // 3 is the script's word for a missing Pillow and is not counted as a failure.
    if (WEXITSTATUS(status) == 3) return false;
    EXPECT_EQ(status, 0) << "pillow_pngs.py failed";
    // Another failure is recorded by the EXPECT above and returns false too, so the caller stops
    // before it looks for files that were not made.
    return status == 0;
}

int BitCountOf(const std::string& bmp) {
    const std::string out = RunDibtool({"info", "--json", bmp}).out;
    const std::size_t at = out.find("\"bit_count\": ");
    // The 13 is the length of the key text searched for, with its colon and space; stoi then stops
    // at the first character after the digits. A missing key gives -1, which matches no depth in
    // kDepths.
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 13));
}

// The DIB depth each PNG becomes when no --bits is given.
const std::map<std::string, int> kDepths = {
    {"grey1", 1}, {"grey2", 4}, {"grey4", 4}, {"grey8", 8}, {"grey16", 8},           {"greyalpha8", 8}, {"pal1", 1},
    {"pal2", 4},  {"pal4", 4},  {"pal8", 8},  {"rgb8", 24}, {"rgb8-interlaced", 24}, {"rgb16", 24},     {"rgba8", 24},
};

TEST(DibtoolPng, EveryKindOfPngReadsAsPillowReadsItAtEveryDepthThatHoldsIt) {
    test_files::ScratchDir scratch;
    const std::filesystem::path dir = scratch.Path("pngs");
    std::filesystem::create_directory(dir);
    if (!MakePngs(dir)) GTEST_SKIP() << "Pillow is missing";
    const std::string bmp = scratch.Path("out.bmp").string();
    const std::string ppm = scratch.Path("out.ppm").string();
    for (const auto& [name, depth] : kDepths) {
        SCOPED_TRACE(name);
        const std::string png = (dir / (name + ".png")).string();
        const auto expected = ReadPixelFile(dir / (name + ".ppm"));
        ASSERT_TRUE(expected);
        // Straight to PPM first, so that a fault in reading the PNG shows apart from one in
        // writing or reading a BMP.
        ASSERT_EQ(RunDibtool({"convert", png, ppm}).exit_code, 0);
        EXPECT_EQ(DifferingPixels(*ReadPixelFile(ppm), *expected), 0u);

        ASSERT_EQ(RunDibtool({"convert", png, bmp}).exit_code, 0);
        EXPECT_EQ(BitCountOf(bmp), depth);
        // At its own depth, at 24 bits, and run-length encoded where the depth allows.
        std::vector<std::vector<std::string>> targets{{}, {"--bits", "24"}};
        // BMP run-length coding exists for 8 and 4 bits. So grey8 is converted three ways here,
        // and pal1 and rgb8 two.
        if (depth == 8) targets.push_back({"--rle"});
        if (depth == 4) targets.push_back({"--rle", "--bits", "4"});
        for (const auto& options : targets) {
            std::vector<std::string> arguments{"convert", png, bmp};
            arguments.insert(arguments.end(), options.begin(), options.end());
            ASSERT_EQ(RunDibtool(arguments).exit_code, 0);
            ASSERT_EQ(RunDibtool({"convert", bmp, ppm}).exit_code, 0);
            // The number of options tells the targets apart in a failure: 0 is the PNG's own
            // depth, 2 is 24 bits, 1 is run-length at 8 bits and 3 is run-length at 4.
            EXPECT_EQ(DifferingPixels(*ReadPixelFile(ppm), *expected), 0u) << options.size();
        }
    }
}

TEST(DibtoolPng, PngOutputReadsBackWithPillowToThePixels) {
    test_files::ScratchDir scratch;
    const std::vector<std::uint32_t> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    for (const int bits : {1, 4, 8, 24}) {
        SCOPED_TRACE(bits);
        // A width of 61 leaves unused space in the BMP rows: 3 spare bits at 1 bit, and at 24 bits
        // 183 bytes padded to 184. Padding taken for pixels would show up in the comparison.
        const Image picture = MakePicture(61, 17, bits == 24 ? std::vector<std::uint32_t>{} : table);
        const std::string input = scratch.Path("in.bmp").string();
        const std::string png = scratch.Path("out.png").string();
        test_files::WriteBytes(input,
                               MakeBmp(picture, bits, bits == 1 ? std::vector<std::uint32_t>{0, 0xFFFFFF} : table));
        ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
        // The expected pixels are the tool's own PPM of the same BMP, not `picture`: at 1 bit the
        // file's table holds two colours while the picture is made from six.
        ASSERT_EQ(RunDibtool({"convert", input, scratch.Path("out.ppm").string()}).exit_code, 0);
        bool failed = false;
        const auto pillow = DecodeWithPillow(png, &failed);
        // Checked before the skip below, so that a PNG Pillow cannot decode counts as a failure
        // and does not pass for a missing Pillow.
        EXPECT_FALSE(failed);
        if (!pillow) GTEST_SKIP() << "Pillow is missing";
        EXPECT_EQ(DifferingPixels(*pillow, *ReadPixelFile(scratch.Path("out.ppm"))), 0u);
    }
}

TEST(DibtoolPng, ADamagedPngIsRefusedWithNothingWritten) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(40, 30, {}), 24, {}));
    const std::string png = scratch.Path("good.png").string();
    ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
    const auto bytes = test_files::ReadBytes(png);
    // 8 bytes are the PNG signature alone, and 30 end inside the IHDR chunk, which runs to byte
    // 33. Taking 13 off the end removes the 12-byte IEND chunk and the last checksum byte of the
    // chunk before it.
    for (const std::size_t cut : {std::size_t{8}, std::size_t{30}, bytes.size() / 2, bytes.size() - 13}) {
        SCOPED_TRACE(cut);
        const std::string cutPng = scratch.Path("cut.png").string();
        test_files::WriteBytes(cutPng, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        const auto run = RunDibtool({"convert", cutPng, scratch.Path("out.bmp").string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(cutPng + ": is a damaged PNG file: "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("out.bmp")));
    }
}

}  // namespace
