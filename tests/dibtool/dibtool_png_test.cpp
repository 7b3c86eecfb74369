// dibtool and PNG: PNG files of every colour type and depth (made with Pillow and ImageMagick)
// read as Pillow reads them, at every BMP depth; PNG output that Pillow reads back to the pixels;
// hand-made PNGs with pixels past their palette, cut short or damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

namespace {

using dibtool_test::DecodeWithPillow;
using dibtool_test::DifferingPixels;
using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::ReadPng;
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

// The DIB depth each PNG becomes when no --bits is given: 32 bits (alpha kept) for those with alpha.
const std::map<std::string, int> kDepths = {
    {"grey1", 1}, {"grey2", 4}, {"grey4", 4}, {"grey8", 8}, {"grey16", 8},           {"greyalpha8", 32}, {"pal1", 1},
    {"pal2", 4},  {"pal4", 4},  {"pal8", 8},  {"rgb8", 24}, {"rgb8-interlaced", 24}, {"rgb16", 24},      {"rgba8", 32},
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

TEST(DibtoolPng, ACutPngIsRefusedWithNothingWritten) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("in.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(40, 30, {}), 24, {}));
    const std::string png = scratch.Path("good.png").string();
    ASSERT_EQ(RunDibtool({"convert", input, png}).exit_code, 0);
    const auto bytes = test_files::ReadBytes(png);
    for (const std::size_t cut : {std::size_t{8}, std::size_t{30}, bytes.size() / 2, bytes.size() - 13}) {
        SCOPED_TRACE(cut);
        const std::string cutPng = scratch.Path("cut.png").string();
        test_files::WriteBytes(cutPng, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        const auto run = RunDibtool({"convert", cutPng, scratch.Path("out.bmp").string()});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(cutPng + ": is cut short after "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("out.bmp")));
    }
}

// ---- Hand-made PNGs ----

struct PngSpec {
    int width = 0;
    int height = 0;
    int colour_type = 3;                 // 3: palette indices, 2: RGB
    int depth = 8;                       // bits a sample
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    bool interlaced = false;
};

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out,
                   static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The zlib stream of a PNG's filtered lines.
std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& lines) {
    uLongf packedSize = compressBound(static_cast<uLong>(lines.size()));
    std::vector<std::uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, lines.data(), static_cast<uLong>(lines.size()), 6), Z_OK);
    packed.resize(packedSize);
    return packed;
}

// A PNG's signature and its IHDR chunk.
std::vector<std::uint8_t> PngStart(int width, int height, int depth, int colourType, bool interlaced) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                                 static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    PutChunk(png, "IHDR", header);
    return png;
}

// The filtered scan lines (filter 0) of the pixels at columns x0, x0 + dx, ... and rows y0,
// y0 + dy, ...: the whole image, or one pass of Adam7. `samples` holds one value a sample.
void PutScanLines(const PngSpec& spec, const std::vector<std::uint8_t>& samples, int x0, int dx, int y0, int dy,
                  std::vector<std::uint8_t>& out) {
    const int perPixel = spec.colour_type == 2 ? 3 : 1;
    if (x0 >= spec.width) return;
    for (int y = y0; y < spec.height; y += dy) {
        out.push_back(0);
        unsigned value = 0;
        int filled = 0;
        for (int x = x0; x < spec.width; x += dx) {
            for (int s = 0; s < perPixel; ++s) {
                value = (value << spec.depth) | samples[static_cast<std::size_t>((y * spec.width + x) * perPixel + s)];
                filled += spec.depth;
                if (filled == 8) {
                    out.push_back(static_cast<std::uint8_t>(value));
                    value = 0;
                    filled = 0;
                }
            }
        }
        if (filled != 0) out.push_back(static_cast<std::uint8_t>(value << (8 - filled)));
    }
}

// A PNG of the samples, its image data split into IDAT chunks of 64 bytes as streaming writers do.
std::vector<std::uint8_t> EncodePng(const PngSpec& spec, const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint8_t> lines;
    if (spec.interlaced) {
        constexpr int kAdam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                      {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
        for (const auto& pass : kAdam7) PutScanLines(spec, samples, pass[0], pass[1], pass[2], pass[3], lines);
    } else {
        PutScanLines(spec, samples, 0, 1, 0, 1, lines);
    }
    const std::vector<std::uint8_t> packed = Deflated(lines);

    std::vector<std::uint8_t> png = PngStart(spec.width, spec.height, spec.depth, spec.colour_type, spec.interlaced);
    if (spec.colour_type == 3) {
        std::vector<std::uint8_t> entries;
        for (const std::uint32_t colour : spec.palette) {
            entries.insert(entries.end(), {static_cast<std::uint8_t>(colour >> 16),
                                           static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)});
        }
        PutChunk(png, "PLTE", entries);
    }
    for (std::size_t at = 0; at < packed.size(); at += 64) {
        const auto end = packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), at + 64));
        PutChunk(png, "IDAT", {packed.begin() + static_cast<std::ptrdiff_t>(at), end});
    }
    PutChunk(png, "IEND", {});
    return png;
}

// Samples that look like noise, each below `limit`, the same on every run.
std::vector<std::uint8_t> NoiseSamples(std::size_t count, unsigned limit) {
    std::vector<std::uint8_t> samples(count);
    std::uint32_t seed = 2027;
    for (auto& sample : samples) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>((seed >> 16) % limit);
    }
    return samples;
}

// The pixels a palette image's indices show, with indices past the palette black.
Image PaletteImage(const PngSpec& spec, const std::vector<std::uint8_t>& indices) {
    Image image{spec.width, spec.height, {}};
    for (const std::uint8_t index : indices) {
        const std::uint32_t colour = index < spec.palette.size() ? spec.palette[index] : 0;
        image.rgb.insert(image.rgb.end(), {static_cast<std::uint8_t>(colour >> 16),
                                           static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)});
    }
    return image;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Palettes shorter than their depth allows, none starting with black, so that a pixel past the
// palette drawn as entry 0 shows.
const std::vector<std::uint32_t> kColours = {0xC03020, 0x20C040, 0x3050E0, 0xE0E020, 0x808080};

TEST(DibtoolPng, PixelsPastThePaletteAreBlackInEveryOutputWithOneNote) {
    test_files::ScratchDir scratch;
    struct Case {
        int depth;
        std::size_t entries;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 3}, Case{2, 1}, Case{4, 5}, Case{8, 5}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", " + std::to_string(c.entries) + " entries");
        const PngSpec spec{
            13, 5, 3, c.depth, {kColours.begin(), kColours.begin() + static_cast<std::ptrdiff_t>(c.entries)}};
        const std::vector<std::uint8_t> indices = NoiseSamples(13 * 5, 1u << c.depth);
        const std::size_t past = static_cast<std::size_t>(
            std::count_if(indices.begin(), indices.end(), [&](std::uint8_t index) { return index >= c.entries; }));
        ASSERT_GT(past, 0u);
        const std::string png = scratch.Path("past.png").string();
        test_files::WriteBytes(png, EncodePng(spec, indices));
        const Image expected = PaletteImage(spec, indices);
        const std::string note = png + ": " + std::to_string(past) + " pixels name a colour past the " +
                                 std::to_string(c.entries) + " of its palette (PLTE); they are black";

        const std::string ppm = scratch.Path("out.ppm").string();
        const std::string bmp = scratch.Path("out.bmp").string();
        const std::vector<std::vector<std::string>> conversions = {{"out.ppm"},
                                                                   {"out.pam"},
                                                                   {"out.png"},
                                                                   {"out.bmp"},
                                                                   {"out.bmp", "--bits", "8"},
                                                                   {"out.bmp", "--bits", "24"},
                                                                   {"out.bmp", "--bits", "8", "--rle"}};
        for (const auto& conversion : conversions) {
            SCOPED_TRACE(conversion.size() == 1 ? conversion[0] : conversion[0] + " " + conversion[2]);
            const std::string out = scratch.Path(conversion[0]).string();
            std::vector<std::string> arguments{"convert", png, out};
            arguments.insert(arguments.end(), conversion.begin() + 1, conversion.end());
            const auto run = RunDibtool(arguments);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(Occurrences(run.err, "past the"), 1u) << run.err;
            EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
            std::optional<Image> pixels;
            if (out.ends_with(".png")) {
                pixels = ReadPng(out);
            } else if (out.ends_with(".bmp")) {
                ASSERT_EQ(RunDibtool({"convert", bmp, ppm}).exit_code, 0);
                pixels = ReadPixelFile(ppm);
            } else {
                pixels = ReadPixelFile(out);
            }
            ASSERT_TRUE(pixels);
            EXPECT_EQ(DifferingPixels(*pixels, expected), 0u);
        }
        EXPECT_EQ(RunDibtool({"-q", "convert", png, ppm}).err, "");
    }
}

TEST(DibtoolPng, APngWithinItsPaletteGetsNoNote) {
    test_files::ScratchDir scratch;
    const PngSpec spec{13, 5, 3, 4, kColours};
    const std::vector<std::uint8_t> indices = NoiseSamples(13 * 5, 5);
    const std::string png = scratch.Path("in.png").string();
    test_files::WriteBytes(png, EncodePng(spec, indices));
    const auto run = RunDibtool({"convert", png, scratch.Path("out.ppm").string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(DifferingPixels(*ReadPixelFile(scratch.Path("out.ppm")), PaletteImage(spec, indices)), 0u);
}

// info lists the chunks in order, a run of one type as one entry with its count.
TEST(DibtoolPng, InfoCountsARunOfImageDataChunksAsOne) {
    test_files::ScratchDir scratch;
    const PngSpec spec{40, 40, 3, 8, kColours};
    const std::vector<std::uint8_t> png = EncodePng(spec, NoiseSamples(40 * 40, 5));
    test_files::WriteBytes(scratch.Path("in.png"), png);
    std::size_t chunks = 0;
    for (std::size_t at = 8; at + 8 <= png.size(); ++chunks) {
        at += 12 + (std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
                    png[at + 3]);
    }
    ASSERT_GT(chunks, 4u);
    const auto run = RunDibtool({"info", scratch.Path("in.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("  chunks:       IHDR, PLTE, IDAT x " + std::to_string(chunks - 3) + ", IEND\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  colours:      " + std::to_string(kColours.size()) + " in the palette (PLTE)\n"),
              std::string::npos)
        << run.out;
}

// Where a PNG's bytes are cut, found by walking its chunks.
struct ChunkPlace {
    std::size_t first_idat = 0;  // the start of the first IDAT chunk
    std::size_t second_idat = 0;
    std::size_t iend = 0;
};

ChunkPlace PlacesOf(const std::vector<std::uint8_t>& png) {
    ChunkPlace place;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "IDAT" && place.first_idat == 0) {
            place.first_idat = at;
        } else if (type == "IDAT" && place.second_idat == 0) {
            place.second_idat = at;
        }
        if (type == "IEND") place.iend = at;
        at += 12 + length;
    }
    return place;
}

// The missing rows a note or message names ("K of its H rows are missing"); 0 when it names none.
int MissingRows(const std::string& message) {
    const std::size_t at = message.find("inside its image data: ");
    return at == std::string::npos ? 0 : std::stoi(message.substr(at + 23));
}

TEST(DibtoolPng, APngCutShortIsRefusedUnlessLenientThenReadAsFarAsItGoes) {
    test_files::ScratchDir scratch;
    struct Kind {
        const char* name;
        PngSpec spec;
        unsigned limit;  // samples below it
    };
    const Kind kinds[] = {
        {"rgb", {24, 20, 2, 8, {}}, 256},
        {"palette2", {23, 20, 3, 2, kColours}, 4},
        {"interlaced", {24, 19, 3, 8, kColours, true}, 5},  // odd: the last pass ends before the last row
    };
    for (const Kind& kind : kinds) {
        const auto samples =
            static_cast<std::size_t>(kind.spec.width * kind.spec.height * (kind.spec.colour_type == 2 ? 3 : 1));
        const std::vector<std::uint8_t> values = NoiseSamples(samples, kind.limit);
        const std::vector<std::uint8_t> whole = EncodePng(kind.spec, values);
        const ChunkPlace place = PlacesOf(whole);
        ASSERT_NE(place.second_idat, 0u);
        const Image expected = kind.spec.colour_type == 2 ? Image{kind.spec.width, kind.spec.height, values}
                                                          : PaletteImage(kind.spec, values);
        enum class Reads { Nothing, Rows, SomeRows, Everything };  // what --lenient makes of the cut file
        struct Cut {
            const char* where;
            std::size_t length;
            Reads reads;
        };
        const Cut cuts[] = {
            {"after the signature", 8, Reads::Nothing},
            {"inside the header", 20, Reads::Nothing},
            {"inside the first IDAT", place.first_idat + 30, Reads::Rows},
            {"between two IDATs", place.second_idat, Reads::Rows},
            {"inside the middle of the image data", (place.first_idat + place.iend) / 2, Reads::SomeRows},
            {"inside the last IDAT's CRC", place.iend - 2, Reads::Everything},
            {"before IEND", place.iend, Reads::Everything},
            {"inside IEND's CRC", whole.size() - 1, Reads::Everything},
        };
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(kind.name) + ", cut " + cut.where);
            const std::string png = scratch.Path("cut.png").string();
            const std::string ppm = scratch.Path("out.ppm").string();
            test_files::WriteBytes(png, {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.length)});
            const std::string cutShort = png + ": is cut short after " + std::to_string(cut.length) + " bytes, ";

            const auto strict = RunDibtool({"convert", png, ppm});
            EXPECT_EQ(strict.exit_code, 1);
            EXPECT_EQ(strict.err.find("dibtool: " + cutShort), 0u) << strict.err;
            EXPECT_EQ(Occurrences(strict.err, "\n"), 1u) << strict.err;
            EXPECT_FALSE(std::filesystem::exists(ppm));

            const auto lenient = RunDibtool({"convert", "--lenient", png, ppm});
            const bool reads = cut.reads != Reads::Nothing;
            EXPECT_EQ(lenient.exit_code, reads ? 0 : 1) << lenient.err;
            EXPECT_EQ(lenient.err.find("dibtool: " + cutShort), 0u) << lenient.err;
            EXPECT_EQ(Occurrences(lenient.err, "\n"), 1u) << lenient.err;
            EXPECT_EQ(std::filesystem::exists(ppm), reads);
            if (!reads) continue;
            const Image pixels = *ReadPixelFile(ppm);
            std::filesystem::remove(ppm);
            if (cut.reads == Reads::Everything) {
                EXPECT_NE(lenient.err.find("after its pixels, before its end chunk (IEND)"), std::string::npos);
                EXPECT_EQ(DifferingPixels(pixels, expected), 0u);
                continue;
            }
            if (kind.spec.interlaced) {
                EXPECT_NE(lenient.err.find("inside its image data, in interlace pass "), std::string::npos);
                EXPECT_EQ(pixels.width * pixels.height, expected.width * expected.height);
                continue;
            }
            // The rows read are the file's; the missing ones are zero: black, or palette entry 0.
            const int missing = MissingRows(lenient.err);
            if (cut.reads == Reads::SomeRows) {
                EXPECT_GT(missing, 0);
                EXPECT_LT(missing, expected.height);
            }
            const std::size_t rowBytes = std::size_t{3} * static_cast<std::size_t>(expected.width);
            const std::size_t readBytes = rowBytes * static_cast<std::size_t>(expected.height - missing);
            Image partial = expected;
            for (std::size_t at = readBytes; at < partial.rgb.size(); at += 3) {
                const std::uint32_t zero = kind.spec.colour_type == 3 ? kind.spec.palette[0] : 0;
                partial.rgb[at] = static_cast<std::uint8_t>(zero >> 16);
                partial.rgb[at + 1] = static_cast<std::uint8_t>(zero >> 8);
                partial.rgb[at + 2] = static_cast<std::uint8_t>(zero);
            }
            EXPECT_EQ(DifferingPixels(pixels, partial), 0u) << missing << " rows missing";
        }
    }
}

TEST(DibtoolPng, ADamagedPngIsRefusedEvenWhenLenient) {
    test_files::ScratchDir scratch;
    const PngSpec spec{24, 20, 3, 8, kColours};
    std::vector<std::uint8_t> png = EncodePng(spec, NoiseSamples(24 * 20, 5));
    png[PlacesOf(png).first_idat + 20] ^= 0x55;  // the chunk's CRC no longer matches
    const std::string file = scratch.Path("bad.png").string();
    test_files::WriteBytes(file, png);
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient);
        std::vector<std::string> arguments{"convert", file, scratch.Path("out.bmp").string()};
        if (lenient) arguments.emplace_back("--lenient");
        const auto run = RunDibtool(arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(file + ": is a damaged PNG file: "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("out.bmp")));
    }
}

// The rows of an RGB PNG go to a named BMP file as they are decoded, a band at a time placed from
// the file's end; standard output takes the DIB decoded whole. Both give the same bytes: at an odd
// width across three bands (349 rows of 3004 bytes to a band), interlaced (decoded whole), with
// image data that ends early (its missing rows zero). A file cut short leaves the target as it was.
TEST(DibtoolPng, RgbRowsWrittenAsDecodedAreTheBytesOfTheWholeDecoding) {
    test_files::ScratchDir scratch;
    const std::string png = scratch.Path("in.png").string();
    const std::string bmp = scratch.Path("out.bmp").string();
    struct Case {
        const char* name;
        PngSpec spec;
        int declared_height;  // the IHDR's, more than the image data holds when it ends early
    };
    const Case cases[] = {
        {"three bands", {1001, 700, 2, 8, {}}, 700},
        {"interlaced", {37, 29, 2, 8, {}, true}, 29},
        {"image data ending early", {1001, 400, 2, 8, {}}, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes =
            EncodePng(c.spec, NoiseSamples(static_cast<std::size_t>(3 * c.spec.width * c.spec.height), 256));
        // The IHDR's height, and its CRC over the type and data.
        constexpr std::size_t kHeightAt = 20;
        constexpr std::size_t kIhdrTypeAt = 12;
        constexpr std::size_t kIhdrCrcAt = 29;
        for (int i = 0; i < 4; ++i)
            bytes[kHeightAt + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(c.declared_height >> (24 - 8 * i));
        const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + kIhdrTypeAt, kIhdrCrcAt - kIhdrTypeAt));
        for (int i = 0; i < 4; ++i)
            bytes[kIhdrCrcAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        test_files::WriteBytes(png, bytes);
        const auto written = RunDibtool({"convert", png, bmp});
        ASSERT_EQ(written.exit_code, 0) << written.err;
        const auto whole = RunDibtool({"convert", png, "-", "--to", "bmp"});
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        EXPECT_EQ(test_files::ReadBytes(bmp), std::vector<std::uint8_t>(whole.out.begin(), whole.out.end()));

        test_files::WriteBytes(png, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)});
        test_files::WriteBytes(bmp, {'k', 'e', 'p', 't'});
        const auto cut = RunDibtool({"convert", png, bmp});
        EXPECT_EQ(cut.exit_code, 1);
        EXPECT_NE(cut.err.find("is cut short"), std::string::npos) << cut.err;
        EXPECT_EQ(test_files::ReadBytes(bmp), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    }
}

// ---- 8-bit RGB PNGs decoded whole ----

std::uint8_t PaethOf(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// An 8-bit RGB PNG of the samples, row y filtered with type y % 5 (None, Sub, Up, Average,
// Paeth, in turn), `before` and `after` the chunks around the image data, and `trailing` bytes
// behind IEND.
std::vector<std::uint8_t> EncodeFilteredRgb(
    int width, int height, const std::vector<std::uint8_t>& samples,
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>>& before,
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>>& after,
    const std::vector<std::uint8_t>& trailing = {}) {
    const auto rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> lines;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const int type = static_cast<int>(y % 5);
        lines.push_back(static_cast<std::uint8_t>(type));
        const std::uint8_t* row = samples.data() + y * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int left = i >= 3 ? row[i - 3] : 0;
            const int up = y > 0 ? row[i - rowBytes] : 0;
            const int upLeft = y > 0 && i >= 3 ? row[i - rowBytes - 3] : 0;
            const int predicted = type == 1   ? left
                                  : type == 2 ? up
                                  : type == 3 ? (left + up) / 2
                                  : type == 4 ? PaethOf(left, up, upLeft)
                                              : 0;
            lines.push_back(static_cast<std::uint8_t>(row[i] - predicted));
        }
    }
    const std::vector<std::uint8_t> packed = Deflated(lines);
    std::vector<std::uint8_t> png = PngStart(width, height, 8, 2, false);
    for (const auto& [type, data] : before) PutChunk(png, type, data);
    // Two IDATs, split inside the stream.
    const auto half = packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2);
    PutChunk(png, "IDAT", {packed.begin(), half});
    PutChunk(png, "IDAT", {half, packed.end()});
    for (const auto& [type, data] : after) PutChunk(png, type, data);
    PutChunk(png, "IEND", {});
    png.insert(png.end(), trailing.begin(), trailing.end());
    return png;
}

// An RGB PNG written to a named BMP is decoded whole, where libpng decodes it for standard output
// and for every file the whole decoding does not take (transparency, chunks it does not know,
// an ancillary chunk's bad CRC, bytes behind IEND): both give the same file, at widths off every
// row padding, every filter type, a resolution in metres or none, and under a ceiling on memory
// the whole decoding does not fit; a damaged IDAT is refused with the target left as it was.
TEST(DibtoolPng, RgbPngsDecodedWholeAreTheFileLibpngGives) {
    test_files::ScratchDir scratch;
    const std::string png = scratch.Path("in.png").string();
    const std::string bmp = scratch.Path("out.bmp").string();
    using Chunks = std::vector<std::pair<const char*, std::vector<std::uint8_t>>>;
    const std::vector<std::uint8_t> metres = {0, 0, 0x0B, 0x13, 0, 0, 0x0E, 0xC4, 1};
    const std::vector<std::uint8_t> aspect = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    struct Case {
        const char* name;
        int width, height;
        Chunks before, after;
        std::vector<std::uint8_t> trailing;
    };
    const Case cases[] = {
        {"one pixel", 1, 1, {}, {}, {}},
        {"two columns", 2, 7, {{"pHYs", metres}}, {}, {}},
        {"odd width", 333, 41, {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"pHYs", aspect}}, {{"tEXt", {'a', 0, 'b'}}}, {}},
        {"transparency", 5, 6, {{"tRNS", {0, 1, 0, 2, 0, 3}}}, {}, {}},
        {"an unknown chunk", 9, 9, {{"prVt", {1, 2, 3}}}, {}, {}},
        {"bytes behind IEND", 9, 9, {}, {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::WriteBytes(
            png,
            EncodeFilteredRgb(c.width, c.height, NoiseSamples(static_cast<std::size_t>(3 * c.width * c.height), 256),
                              c.before, c.after, c.trailing));
        const auto written = RunDibtool({"convert", png, bmp});
        ASSERT_EQ(written.exit_code, 0) << written.err;
        const auto whole = RunDibtool({"convert", png, "-", "--to", "bmp"});
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        EXPECT_EQ(test_files::ReadBytes(bmp), std::vector<std::uint8_t>(whole.out.begin(), whole.out.end()));
    }
    // Under a ceiling on global memory too low for the whole decoding's buffers, libpng's way,
    // a band at a time, writes the same file.
    test_files::WriteBytes(png, EncodeFilteredRgb(1000, 1000, NoiseSamples(3 * 1000 * 1000, 256), {}, {}));
    const auto unlimited = RunDibtool({"convert", png, "-", "--to", "bmp"});
    const auto limited = RunDibtool({"convert", png, bmp}, {.environment = {"P16_GLOBAL_MEMORY=2M"}});
    ASSERT_EQ(limited.exit_code, 0) << limited.err;
    EXPECT_EQ(test_files::ReadBytes(bmp), std::vector<std::uint8_t>(unlimited.out.begin(), unlimited.out.end()));
    // A text chunk whose CRC does not match is dropped with a warning by libpng: the pixels stand.
    std::vector<std::uint8_t> bytes =
        EncodeFilteredRgb(17, 5, NoiseSamples(3 * 17 * 5, 256), {{"tEXt", {'k', 0, 'v'}}}, {});
    const std::size_t text = PlacesOf(bytes).first_idat - 2;  // in tEXt's CRC, before the first IDAT
    bytes[text] ^= 0xFF;
    test_files::WriteBytes(png, bytes);
    const auto droppedText = RunDibtool({"convert", png, bmp});
    ASSERT_EQ(droppedText.exit_code, 0) << droppedText.err;
    const auto wholeText = RunDibtool({"convert", png, "-", "--to", "bmp"});
    EXPECT_EQ(test_files::ReadBytes(bmp), std::vector<std::uint8_t>(wholeText.out.begin(), wholeText.out.end()));
    // An IDAT whose CRC does not match is refused.
    bytes = EncodeFilteredRgb(17, 5, NoiseSamples(3 * 17 * 5, 256), {}, {});
    bytes[PlacesOf(bytes).first_idat + 10] ^= 0x55;
    test_files::WriteBytes(png, bytes);
    test_files::WriteBytes(bmp, {'k', 'e', 'p', 't'});
    const auto damaged = RunDibtool({"convert", png, bmp});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.err.find(png + ": is a damaged PNG file: "), std::string::npos) << damaged.err;
    EXPECT_EQ(test_files::ReadBytes(bmp), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
}

}  // namespace
