// dibtool convert from 24-bit and 8-bit BMP files to PPM and PAM, whose rows go from the file to
// the output a band at a time: the bytes across widths and heights off every alignment and band
// beside what decoding the same file from standard input gives, and the pixels; colour tables of
// every length with indices past them; files with a gap before their bits or bytes after them, a
// longer header, a colour table, stray padding or a kind converted on reading; files cut short
// (refused, or read as zero when lenient), standard output, and files the rows are not read from
// directly. 24-bit rows written to a 24-bit BMP, which need no bitmap between either, and
// run-length streams, decoded into their values; DIBs of up to 256 colours written from their
// values at a depth their palette fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::DifferingPixels;
using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kBitsOffsetAt = 10;
constexpr std::size_t kSizeImageAt = kFileHeaderBytes + 20;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;

std::uint32_t Read32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
           (std::uint32_t{bytes[at + 3]} << 24);
}

void Write32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t Stride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }

// `image` with the rows that the first `kept` bytes of its bottom-up bits do not hold wholly or
// partly black, as a reader that takes missing bits as zero sees it.
Image WithBitsCutAfter(const Image& image, std::size_t kept) {
    Image cut = image;
    const std::size_t stride = Stride(image.width);
    for (int y = 0; y < image.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(image.height - 1 - y) * stride;
        for (int x = 0; x < image.width; ++x) {
            if (rowStart + 3 * static_cast<std::size_t>(x) + 3 <= kept) continue;
            for (std::size_t c = 0; c < 3; ++c) {
                // Byte c of the pixel is blue, green, red in the file: red, green, blue here.
                if (rowStart + 3 * static_cast<std::size_t>(x) + c < kept) continue;
                cut.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)) *
                            3 +
                        2 - c] = 0;
            }
        }
    }
    return cut;
}

// A picture with a colour of its own at every pixel, up to 2^24, so that a PNG of it is RGB
// rather than paletted or grey.
Image EveryPixelItsOwnColour(int width, int height) {
    Image image{width, height, {}};
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width * height); ++i) {
        const std::uint32_t colour = (i * 2654435761u) >> 8;
        image.rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
        image.rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
        image.rgb.push_back(static_cast<std::uint8_t>(colour));
    }
    return image;
}

class DibtoolStoredRows : public ::testing::Test {
protected:
    // The bytes of the output, converted from a file named (read in bands) and, as `decoded`,
    // from standard input (decoded through a bitmap).
    Bytes ConvertBothWays(const Bytes& bmp, const std::string& extension, Bytes& decoded) {
        const std::string input = scratch_.Path("in.bmp").string();
        const std::string named = scratch_.Path("named." + extension).string();
        const std::string piped = scratch_.Path("piped." + extension).string();
        test_files::WriteBytes(input, bmp);
        const auto fromFile = RunDibtool({"convert", input, named});
        EXPECT_EQ(fromFile.exit_code, 0) << fromFile.err;
        const auto fromInput = RunDibtool({"convert", "-", piped}, {.input = bmp});
        EXPECT_EQ(fromInput.exit_code, 0) << fromInput.err;
        decoded = test_files::ReadBytes(piped);
        return test_files::ReadBytes(named);
    }

    // Converts the bytes to `extension` and reads the pixels back; fails the test on an error.
    Image Convert(const Bytes& bmp, const std::string& extension, const std::vector<std::string>& flags = {}) {
        const std::string input = scratch_.Path("in.bmp").string();
        const std::string output = scratch_.Path("out." + extension).string();
        test_files::WriteBytes(input, bmp);
        std::vector<std::string> arguments = {"convert", input, output};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return ReadPixelFile(output).value_or(Image{});
    }

    // The 24-bit BMP file that converting the bytes at 24 bits gives: the capture of the bitmap
    // they decode to.
    Bytes Convert24(const Bytes& bmp) {
        const std::string input = scratch_.Path("in24.bmp").string();
        const std::string output = scratch_.Path("out24.bmp").string();
        test_files::WriteBytes(input, bmp);
        const auto run = RunDibtool({"convert", input, output, "--bits", "24"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return test_files::ReadBytes(output);
    }

    test_files::ScratchDir scratch_;
};

// Widths 1 to 9 and either side of 32 and 64 give every row padding; a row of 3000 bytes puts
// 87 rows in a 256 KiB band, so heights 86 to 88 and 175 end just before, on and after a band.
// PNG output of the rows is the file their decoding gives, in whichever form their colours take.
TEST_F(DibtoolStoredRows, ThePixelsOfEveryWidthAndHeightReachPpmAndPam) {
    const std::vector<std::pair<int, int>> sizes = {
        {1, 1},  {2, 3},  {3, 2},  {4, 5},     {5, 1},     {6, 7},     {7, 4},      {8, 2},     {9, 9},  {31, 3},
        {33, 5}, {63, 2}, {65, 3}, {1000, 86}, {1000, 87}, {1000, 88}, {1000, 175}, {1001, 90}, {1, 300}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Image picture = MakePicture(width, height, {});
        const Bytes bmp = MakeBmp(picture, 24, {});
        EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), picture), 0u);
        EXPECT_EQ(DifferingPixels(Convert(bmp, "pam"), picture), 0u);
        for (const char* extension : {"ppm", "pam", "png"}) {
            Bytes decoded;
            EXPECT_EQ(ConvertBothWays(bmp, extension, decoded), decoded) << extension;
        }
    }
}

// A longer header, a colour table before 24-bit bits and stray bytes in the rows' padding change
// nothing in the pixels.
TEST_F(DibtoolStoredRows, ALongerHeaderAColourTableAndStrayPaddingLeaveThePixels) {
    const Image picture = MakePicture(29, 23, {});
    Bytes bmp = MakeBmp(picture, 24, {});
    const std::size_t stride = Stride(picture.width);
    for (std::size_t row = 0; row < 23; ++row) {
        for (std::size_t pad = 29 * 3; pad < stride; ++pad) bmp[Read32(bmp, kBitsOffsetAt) + row * stride + pad] = 0xEE;
    }
    // A 124-byte header and a colour table of two entries.
    Write32(bmp, kFileHeaderBytes + 32, 2);
    const Bytes extra(84 + 8, 0x5A);
    bmp.insert(bmp.begin() + kFileHeaderBytes + 40, extra.begin(), extra.end());
    Write32(bmp, kFileHeaderBytes, 124);
    Write32(bmp, kBitsOffsetAt, Read32(bmp, kBitsOffsetAt) + static_cast<std::uint32_t>(extra.size()));
    Write32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    Bytes decoded;
    EXPECT_EQ(ConvertBothWays(bmp, "ppm", decoded), decoded);
    EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), picture), 0u);
}

// A kind converted on reading, here an OS/2 2.x header of 16 bytes, is read as converted, not
// from where a 40-byte header would put its bits.
TEST_F(DibtoolStoredRows, AKindConvertedOnReadingIsReadAsConverted) {
    const Image picture = MakePicture(31, 19, {});
    Bytes bmp = MakeBmp(picture, 24, {});
    bmp.erase(bmp.begin() + kFileHeaderBytes + 16, bmp.begin() + kFileHeaderBytes + 40);
    Write32(bmp, kFileHeaderBytes, 16);
    Write32(bmp, kBitsOffsetAt, Read32(bmp, kBitsOffsetAt) - 24);
    Write32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    Bytes decoded;
    EXPECT_EQ(ConvertBothWays(bmp, "ppm", decoded), decoded);
    EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), picture), 0u);
}

// 8-bit rows take their colours from the table: of 2, 12, 200 and 256 entries, with indices past
// a short table (black, as the platform decodes them), across widths off every alignment. Their
// indices go to PNG as the decoded pixels do: in each form a table can give (a palette of 1 to 8
// bits, grey of 1, 2 or 8 bits), with entries of the same colour.
TEST_F(DibtoolStoredRows, EightBitRowsTakeTheirTablesColours) {
    std::vector<std::uint32_t> grey;
    for (std::uint32_t i = 0; i < 256; ++i) grey.push_back((i << 16) | (((i * 7) & 0xFF) << 8) | (255 - i));
    const std::vector<std::vector<std::uint32_t>> tables = {
        {0x102030, 0xF0E0D0},
        {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0x400000, 0x004000, 0x000040,
         0xFFFFFF},
        std::vector<std::uint32_t>(grey.begin(), grey.begin() + 200),
        grey,
        {0x000000, 0xFFFFFF},
        {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF, 0x555555},
        {0x101010, 0x808080, 0xEEEEEE},
        {0x102030, 0x102030, 0xF0E0D0, 0x405060, 0x102030}};
    for (const auto& table : tables) {
        for (const auto& [width, height] :
             std::vector<std::pair<int, int>>{{1, 3}, {2, 2}, {3, 5}, {5, 4}, {7, 1}, {33, 6}, {4000, 70}}) {
            SCOPED_TRACE(std::to_string(table.size()) + " colours, " + std::to_string(width) + " x " +
                         std::to_string(height));
            const Image picture = MakePicture(width, height, table);
            Bytes bmp = MakeBmp(picture, 8, table);
            Bytes decoded;
            EXPECT_EQ(ConvertBothWays(bmp, "ppm", decoded), decoded);
            EXPECT_EQ(ConvertBothWays(bmp, "pam", decoded), decoded);
            EXPECT_EQ(ConvertBothWays(bmp, "png", decoded), decoded);
            EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), picture), 0u);
            // Every index, most of them past a short table.
            const std::size_t bits = Read32(bmp, kBitsOffsetAt);
            for (std::size_t i = bits; i < bmp.size(); ++i) bmp[i] = static_cast<std::uint8_t>(i * 37);
            EXPECT_EQ(ConvertBothWays(bmp, "ppm", decoded), decoded);
            EXPECT_EQ(ConvertBothWays(bmp, "png", decoded), decoded);
        }
    }
}

// A BMP file of a run-length stream: a 40-byte header, the table's colours (0xRRGGBB) and the
// stream as its bits.
Bytes RunLengthBmp(int width, int height, std::uint32_t compression, const std::vector<std::uint32_t>& table,
                   const Bytes& stream) {
    const std::size_t offset = kFileHeaderBytes + 40 + 4 * table.size();
    Bytes bmp(offset, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Write32(bmp, 2, static_cast<std::uint32_t>(offset + stream.size()));
    Write32(bmp, kBitsOffsetAt, static_cast<std::uint32_t>(offset));
    Write32(bmp, kFileHeaderBytes, 40);
    Write32(bmp, kFileHeaderBytes + 4, static_cast<std::uint32_t>(width));
    Write32(bmp, kFileHeaderBytes + 8, static_cast<std::uint32_t>(height));
    bmp[kFileHeaderBytes + 12] = 1;
    bmp[kFileHeaderBytes + 14] = compression == kRle8 ? 8 : 4;
    Write32(bmp, kFileHeaderBytes + 16, compression);
    Write32(bmp, kSizeImageAt, static_cast<std::uint32_t>(stream.size()));
    Write32(bmp, kFileHeaderBytes + 32, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        bmp[kFileHeaderBytes + 40 + 4 * i] = static_cast<std::uint8_t>(table[i]);
        bmp[kFileHeaderBytes + 41 + 4 * i] = static_cast<std::uint8_t>(table[i] >> 8);
        bmp[kFileHeaderBytes + 42 + 4 * i] = static_cast<std::uint8_t>(table[i] >> 16);
    }
    bmp.insert(bmp.end(), stream.begin(), stream.end());
    return bmp;
}

// Run-length streams reach PPM and PAM decoded from the bits into their values, with no bitmap
// between: their pixels are those a bitmap decodes (read back from the 24-bit BMP captured of
// it), whatever the stream leaves undefined (deltas, ends of line and bitmap early), clips at a
// row's end, names past a short table or stops short, at odd widths; a delta over the top of the
// first of the bands that PPM and PAM are written in; and a large stream of dibtool's own
// encoding, RLE8 and RLE4, some bands high and a few rows.
TEST_F(DibtoolStoredRows, RunLengthStreamsReachPpmAndPamAsABitmapDecodesThem) {
    const std::vector<std::uint32_t> table = {0x3366CC, 0xFF0000, 0x00FF00};
    struct StreamCase {
        const char* what;
        int width;
        int height;
        std::uint32_t compression;
        Bytes stream;
    };
    std::vector<StreamCase> cases = {
        {"runs, absolute runs, ends of line", 4, 3, kRle8, {4, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 0, 2, 2, 2, 1, 0, 1}},
        {"a delta", 5, 3, kRle8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}},
        {"an early end of bitmap", 3, 4, kRle8, {2, 1, 0, 1, 4, 2}},
        {"runs past the row's end", 3, 2, kRle8, {6, 1, 0, 0, 0, 4, 2, 1, 2, 1, 0, 1}},
        {"values past the table", 7, 1, kRle8, {2, 9, 0, 3, 255, 3, 1, 0, 2, 2, 0, 1}},
        {"a stream that stops short", 4, 2, kRle8, {4, 1, 0, 0, 0, 4, 2}},
        {"RLE4 odd runs and absolute runs", 5, 2, kRle4, {3, 0x12, 0, 0, 0, 5, 0x12, 0x01, 0x20, 0, 0, 1}},
        {"an RLE4 delta of odd length", 9, 3, kRle4, {1, 0x10, 0, 2, 3, 1, 1, 0x20, 0, 1}},
        {"a delta from row 255 to row 355", 1001, 700, kRle8, {255, 1, 0, 2, 5, 255, 0, 2, 0, 100, 10, 2, 0, 1}},
    };
    const std::string input = scratch_.Path("large.bmp").string();
    const std::string encoded = scratch_.Path("encoded.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(1001, 700, table), 8, table));
    for (const char* bits : {"8", "4"}) {
        ASSERT_EQ(RunDibtool({"convert", input, encoded, "--bits", bits, "--rle"}).exit_code, 0);
        const Bytes file = test_files::ReadBytes(encoded);
        const std::size_t offset = Read32(file, kBitsOffsetAt);
        cases.push_back({"dibtool's own encoding", 1001, 700, std::string(bits) == "8" ? kRle8 : kRle4,
                         Bytes(file.begin() + static_cast<long>(offset), file.end())});
    }
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bmp = RunLengthBmp(c.width, c.height, c.compression, table, c.stream);
        const Image bitmap = Convert(Convert24(bmp), "ppm");
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), bitmap), 0u);
        EXPECT_EQ(DifferingPixels(Convert(bmp, "pam"), bitmap), 0u);
    }
}

// The file's rows stored top row first (a negative height), as they stand otherwise.
Bytes TopDown(Bytes bmp) {
    const std::size_t offset = Read32(bmp, kBitsOffsetAt);
    const auto height = static_cast<std::int32_t>(Read32(bmp, kFileHeaderBytes + 8));
    const std::size_t stride = (bmp.size() - offset) / static_cast<std::size_t>(height);
    Bytes rows(bmp.begin() + static_cast<long>(offset), bmp.end());
    for (std::int32_t y = 0; y < height; ++y) {
        std::copy_n(rows.begin() + static_cast<long>(static_cast<std::size_t>(height - 1 - y) * stride), stride,
                    bmp.begin() + static_cast<long>(offset + static_cast<std::size_t>(y) * stride));
    }
    Write32(bmp, kFileHeaderBytes + 8, static_cast<std::uint32_t>(-height));
    return bmp;
}

// A DIB of up to 256 colours whose palette fits the depth it is written at is written from its
// pixel values, each mapped once: the same file as the capture of its decoded bitmap gives
// (--palette-indices captures through the bitmap, and then writes the palette's colours), for
// 1-, 4- and 8-bit rows bottom-up and top-down, RLE8 and RLE4, a table that holds a colour
// twice, and values past a short table.
TEST_F(DibtoolStoredRows, PixelValuesWrittenAtADepthTheirPaletteFitsAreTheCapturesFile) {
    const std::vector<std::uint32_t> twice = {0x102030, 0xF0E0D0, 0x102030, 0x00FF00, 0x808080};
    const std::vector<std::uint32_t> pair = {0x000000, 0xFFFFFF};
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const int bits : {1, 4, 8}) {
        const std::vector<std::uint32_t>& table = bits == 1 ? pair : twice;
        const Bytes bmp = MakeBmp(MakePicture(37, 11, table), bits, table);
        inputs.push_back({std::to_string(bits) + " bits", bmp});
        inputs.push_back({std::to_string(bits) + " bits top-down", TopDown(bmp)});
    }
    Bytes pastTable = MakeBmp(MakePicture(37, 11, twice), 8, twice);
    for (std::size_t i = Read32(pastTable, kBitsOffsetAt); i < pastTable.size(); i += 3) pastTable[i] = 7;
    inputs.push_back({"8 bits past the table", pastTable});
    const std::string input = scratch_.Path("in.bmp").string();
    for (const char* bits : {"8", "4"}) {
        test_files::WriteBytes(input, MakeBmp(MakePicture(37, 11, twice), 8, twice));
        const std::string encoded = scratch_.Path("rle.bmp").string();
        ASSERT_EQ(RunDibtool({"convert", input, encoded, "--bits", bits, "--rle"}).exit_code, 0);
        inputs.push_back({std::string("RLE at ") + bits + " bits", test_files::ReadBytes(encoded)});
    }
    for (const auto& [what, bmp] : inputs) {
        test_files::WriteBytes(input, bmp);
        for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
                 {"--bits", "8"}, {"--bits", "8", "--rle"}, {"--bits", "4"}, {"--bits", "4", "--rle"}}) {
            SCOPED_TRACE(what + " at " + options[1] + (options.size() > 2 ? " RLE" : ""));
            std::vector<std::string> plain = {"convert", input, scratch_.Path("plain.bmp").string()};
            plain.insert(plain.end(), options.begin(), options.end());
            std::vector<std::string> captured = {"convert", input, scratch_.Path("captured.bmp").string(),
                                                 "--palette-indices"};
            captured.insert(captured.end(), options.begin(), options.end());
            ASSERT_EQ(RunDibtool(plain).exit_code, 0);
            ASSERT_EQ(RunDibtool(captured).exit_code, 0);
            EXPECT_EQ(test_files::ReadBytes(scratch_.Path("plain.bmp")),
                      test_files::ReadBytes(scratch_.Path("captured.bmp")));
        }
    }
}

// The bits are read where the file header puts them, and bytes behind them are not pixels.
TEST_F(DibtoolStoredRows, BitsBehindAGapAndBytesAfterThemAreReadWhereTheHeaderSays) {
    const Image picture = MakePicture(37, 41, {});
    Bytes bmp = MakeBmp(picture, 24, {});
    const std::size_t offset = Read32(bmp, kBitsOffsetAt);
    const Bytes gap(100, 0xAB);
    bmp.insert(bmp.begin() + static_cast<long>(offset), gap.begin(), gap.end());
    Write32(bmp, kBitsOffsetAt, static_cast<std::uint32_t>(offset + gap.size()));
    // A size of bits larger than the rows take, and that many bytes in the file.
    const std::uint32_t bits = static_cast<std::uint32_t>(Stride(picture.width) * 41);
    Write32(bmp, kSizeImageAt, bits + 16);
    bmp.insert(bmp.end(), 16, 0xCD);
    EXPECT_EQ(DifferingPixels(Convert(bmp, "ppm"), picture), 0u);
}

// A file cut short inside its bits is refused and writes nothing; with --lenient the bits it
// lacks are black, the top rows, as they are stored last: at cuts on and off a row's end, inside
// a pixel, and within the first and the last band read.
TEST_F(DibtoolStoredRows, AFileCutShortIsRefusedOrReadAsZeroWhenLenient) {
    const Image picture = MakePicture(1000, 200, {});
    const Bytes bmp = MakeBmp(picture, 24, {});
    const std::size_t offset = Read32(bmp, kBitsOffsetAt);
    const std::size_t stride = Stride(picture.width);
    for (const std::size_t kept :
         {std::size_t{0}, std::size_t{1}, stride, stride + 2, 87 * stride - 5, 199 * stride + 2999, 150 * stride + 1}) {
        SCOPED_TRACE("bits kept: " + std::to_string(kept));
        const Bytes cut(bmp.begin(), bmp.begin() + static_cast<long>(offset + kept));
        const std::string input = scratch_.Path("cut.bmp").string();
        const std::string output = scratch_.Path("cut.ppm").string();
        test_files::WriteBytes(input, cut);
        const auto refused = RunDibtool({"convert", input, output});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err.find("is cut short: " + std::to_string(stride * 200 - kept) + " of its"),
                  std::string::npos)
            << refused.err;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(DifferingPixels(Convert(cut, "ppm", {"--lenient"}), WithBitsCutAfter(picture, kept)), 0u);
        const auto piped = RunDibtool({"convert", "-", "-", "--to", "ppm", "--lenient"}, {.input = cut});
        EXPECT_EQ(test_files::ReadBytes(scratch_.Path("out.ppm")), Bytes(piped.out.begin(), piped.out.end()));
        // Rows copied to a 24-bit BMP: refused alike, and zero where the decoding has zero.
        const std::string bmpOutput = scratch_.Path("cut.bmp.bmp").string();
        std::filesystem::remove(bmpOutput);
        EXPECT_EQ(RunDibtool({"convert", input, bmpOutput}).exit_code, 1);
        EXPECT_FALSE(std::filesystem::exists(bmpOutput));
        const auto copied = RunDibtool({"convert", input, bmpOutput, "--lenient"});
        ASSERT_EQ(copied.exit_code, 0) << copied.err;
        const auto decoded = RunDibtool({"convert", "-", "-", "--to", "bmp", "--lenient"}, {.input = cut});
        EXPECT_EQ(test_files::ReadBytes(bmpOutput), Bytes(decoded.out.begin(), decoded.out.end()));
    }
}

// An 8-bit file cut short reads its missing indices as zero, the first entry's colour, as its
// decoding from standard input does.
TEST_F(DibtoolStoredRows, AnEightBitFileCutShortReadsItsMissingIndicesAsZero) {
    const std::vector<std::uint32_t> table = {0x336699, 0xFFFFFF, 0x000000};
    const Bytes bmp = MakeBmp(MakePicture(1001, 150, table), 8, table);
    const std::size_t offset = Read32(bmp, kBitsOffsetAt);
    for (const std::size_t kept :
         {std::size_t{0}, std::size_t{1}, 1004 * std::size_t{130} + 3, 1004 * std::size_t{149}}) {
        SCOPED_TRACE("bits kept: " + std::to_string(kept));
        const Bytes cut(bmp.begin(), bmp.begin() + static_cast<long>(offset + kept));
        Bytes decoded;
        const std::string input = scratch_.Path("in.bmp").string();
        test_files::WriteBytes(input, cut);
        const auto named = RunDibtool({"convert", input, "-", "--to", "ppm", "--lenient"});
        const auto piped = RunDibtool({"convert", "-", "-", "--to", "ppm", "--lenient"}, {.input = cut});
        EXPECT_EQ(named.exit_code, 0) << named.err;
        EXPECT_EQ(named.out, piped.out);
    }
}

// Rows of 24 bits written at 24 bits are what the capture of their decoded pixels gives,
// without a bitmap between: the padding zero, the header's kind and fields kept, the colour table
// of a 24-bit file dropped, from a file, standard input or an RGB PNG, at every row padding, and
// across the 1 MiB bands a file's rows are copied in (349 rows of 3000 bytes).
TEST_F(DibtoolStoredRows, TwentyFourBitRowsWrittenAtTwentyFourBitsAreTheCapturesBytes) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{
             {1, 300}, {2, 200}, {3, 100}, {17, 17}, {29, 23}, {1000, 90}, {1000, 349}, {1000, 700}, {999, 351}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Image picture = EveryPixelItsOwnColour(width, height);
        const Bytes plain = MakeBmp(picture, 24, {});
        const std::size_t stride = Stride(width);
        // Stray padding bytes, a 124-byte header whose extra bytes are kept, and a colour table.
        Bytes stray = plain;
        for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
            for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad)
                stray[Read32(stray, kBitsOffsetAt) + row * stride + pad] = 0xEE;
        }
        Bytes longer = stray;
        Write32(longer, kFileHeaderBytes + 32, 2);
        const Bytes extra(84, 0x5A);
        const Bytes table(8, 0x11);
        longer.insert(longer.begin() + kFileHeaderBytes + 40, table.begin(), table.end());
        longer.insert(longer.begin() + kFileHeaderBytes + 40, extra.begin(), extra.end());
        Write32(longer, kFileHeaderBytes, 124);
        Write32(longer, kBitsOffsetAt, Read32(longer, kBitsOffsetAt) + 92);
        Write32(longer, 2, static_cast<std::uint32_t>(longer.size()));
        // The masks, the first 16 extra bytes, are zero at BI_RGB.
        Bytes longerExpected = plain;
        longerExpected.insert(longerExpected.begin() + kFileHeaderBytes + 40, extra.begin() + 16, extra.end());
        longerExpected.insert(longerExpected.begin() + kFileHeaderBytes + 40, 16, 0);
        Write32(longerExpected, kFileHeaderBytes, 124);
        Write32(longerExpected, kBitsOffsetAt, Read32(longerExpected, kBitsOffsetAt) + 84);
        Write32(longerExpected, 2, static_cast<std::uint32_t>(longerExpected.size()));

        const std::string input = scratch_.Path("in.bmp").string();
        const std::string output = scratch_.Path("out.bmp").string();
        for (const auto& [bmp, expected] : {std::pair{stray, plain}, std::pair{longer, longerExpected}}) {
            test_files::WriteBytes(input, bmp);
            for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--bits", "24"}}) {
                std::vector<std::string> arguments = {"convert", input, output};
                arguments.insert(arguments.end(), flags.begin(), flags.end());
                const auto run = RunDibtool(arguments);
                ASSERT_EQ(run.exit_code, 0) << run.err;
                EXPECT_EQ(test_files::ReadBytes(output), expected);
            }
            const auto piped = RunDibtool({"convert", "-", "-", "--to", "bmp"}, {.input = bmp});
            ASSERT_EQ(piped.exit_code, 0) << piped.err;
            EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), expected);
        }
        // More than 256 colours keep dibtool's PNG RGB; its pHYs brings the resolution back.
        const std::string png = scratch_.Path("in.png").string();
        test_files::WriteBytes(input, plain);
        ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
        const auto run = RunDibtool({"convert", png, output});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(test_files::ReadBytes(output), plain);
    }
}

TEST_F(DibtoolStoredRows, RowsGoToStandardOutput) {
    const Image picture = MakePicture(13, 11, {});
    const std::string input = scratch_.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(picture, 24, {}));
    const auto run = RunDibtool({"convert", input, "-", "--to", "ppm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string output = scratch_.Path("out.ppm").string();
    test_files::WriteBytes(output, Bytes(run.out.begin(), run.out.end()));
    EXPECT_EQ(DifferingPixels(ReadPixelFile(output).value_or(Image{}), picture), 0u);
}

// Standard input redirected from a file, and 4-bit pixels, are decoded as before:
// the same pixels come out.
TEST_F(DibtoolStoredRows, OtherInputsGiveTheSamePixels) {
    const Image picture = MakePicture(21, 17, {});
    const Bytes bmp = MakeBmp(picture, 24, {});
    const auto piped = RunDibtool({"convert", "-", "-", "--to", "ppm"}, {.input = bmp});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    const std::string output = scratch_.Path("piped.ppm").string();
    test_files::WriteBytes(output, Bytes(piped.out.begin(), piped.out.end()));
    EXPECT_EQ(DifferingPixels(ReadPixelFile(output).value_or(Image{}), picture), 0u);
    const Image grey = MakePicture(21, 17, {0x000000, 0x808080, 0xFFFFFF});
    EXPECT_EQ(DifferingPixels(Convert(MakeBmp(grey, 4, {0x000000, 0x808080, 0xFFFFFF}), "ppm"), grey), 0u);
}

}  // namespace
