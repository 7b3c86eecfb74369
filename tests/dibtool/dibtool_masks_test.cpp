// dibtool on 16- and 32-bit bit-field BMPs of another writer (ImageMagick), against Pillow's
// reading of the same files, compared field by field: both readers must find the same value in
// each colour's bits, however each scales it to 8 bits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::DecodeWithPillow;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;

bool ImageMagickAvailable() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Writes the picture as a PPM file.
void WritePpm(const dibtool_test::Image& image, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.assign(head.begin(), head.end());
    bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
    test_files::WriteBytes(path, bytes);
}

// The red, green and blue masks the file stores at offset 40 of its header (ImageMagick writes V5
// headers).
std::vector<std::uint32_t> MasksOf(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint32_t> masks(3);
    std::memcpy(masks.data(), file.data() + 14 + 40, 12);
    return masks;
}

// The field value an 8-bit level stands for in `width` bits: its top bits, whether the level was
// shifted up, repeated or scaled with rounding (which never carries into them).
std::uint32_t FieldOf(std::uint8_t level, unsigned width) { return std::uint32_t{level} >> (8 - width); }

TEST(DibtoolMasks, ImageMagicksBitFieldsReadAsPillowReadsThem) {
    if (!ImageMagickAvailable()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    test_files::ScratchDir scratch;
    // Widths off every alignment of the decoders' fast paths.
    for (const int width : {1, 7, 33, 203}) {
        const dibtool_test::Image picture = MakePicture(width, 19, {});
        const std::string source = scratch.Path("source.ppm").string();
        WritePpm(picture, source);
        for (const char* subtype : {"RGB565", "RGB555", ""}) {
            SCOPED_TRACE(testing::Message() << (*subtype != '\0' ? subtype : "32-bit") << ", width " << width);
            const std::string bmp = scratch.Path("written.bmp").string();
            const std::string define = *subtype != '\0' ? std::string(" -define bmp:subtype=") + subtype : " -alpha on";
            ASSERT_EQ(std::system(("convert '" + source + "'" + define + " 'BMP:" + bmp + "'").c_str()), 0);
            const std::vector<std::uint8_t> file = test_files::ReadBytes(bmp);
            const std::vector<std::uint32_t> masks = MasksOf(file);
            ASSERT_NE(masks[0], 0u) << "ImageMagick wrote no bit fields";

            const std::string ppm = scratch.Path("ours.ppm").string();
            const auto run = RunDibtool({"convert", bmp, ppm});
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const auto ours = ReadPixelFile(ppm);
            bool pillowFailed = false;
            const auto pillows = DecodeWithPillow(bmp, &pillowFailed);
            if (!pillows && !pillowFailed) GTEST_SKIP() << "Pillow is not installed";
            ASSERT_TRUE(ours && pillows);
            ASSERT_EQ(ours->rgb.size(), pillows->rgb.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < ours->rgb.size(); ++i) {
                const auto bits = static_cast<unsigned>(std::popcount(masks[i % 3]));
                if (FieldOf(ours->rgb[i], bits) != FieldOf(pillows->rgb[i], bits)) ++differing;
            }
            EXPECT_EQ(differing, 0u);
            // Where a field has 8 bits, both give the picture's own level.
            if (*subtype == '\0') {
                EXPECT_EQ(ours->rgb, picture.rgb);
            }
        }
    }
}

}  // namespace
