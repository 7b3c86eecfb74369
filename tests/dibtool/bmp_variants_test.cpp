// dibtool's conversions of the BMP kinds the DIB module does not read, run in this process: the
// suite's file of each kind against its rendering, small files at each decoder's edges, cuts of
// every length, and every platform call failing in turn.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bmp_variants.h"
#include "platform/testing.h"
#include "support/little_endian.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"
#include "tool_error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_bytes::Put16;
using test_bytes::Put32;

// Pixels as red, green, blue, alpha bytes, top row first.
struct Rgba {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

// What a conversion gave: the DIB's bit count, compression and pixels, or the error's message.
struct Converted {
    WORD bitCount = 0;
    DWORD compression = 0;
    Rgba image;
    std::string error;
};

// The pixels of a bottom-up DIB of 1, 4, 8 or 24 bits, or of 32 bits with the masks a converted
// DIB has (blue, green, red, alpha bytes).
Rgba PixelsOf(const BITMAPINFOHEADER& header, const std::uint8_t* block) {
    Rgba image{header.biWidth, header.biHeight, {}};
    const std::uint8_t* table = block + header.biSize;
    const std::uint8_t* bits = table + 4 * header.biClrUsed;
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    for (int y = image.height; y-- > 0;) {
        const std::uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < image.width; ++x) {
            const auto column = static_cast<std::size_t>(x);
            if (header.biBitCount >= 24) {
                const std::uint8_t* pixel = row + column * header.biBitCount / 8;
                const std::uint8_t alpha = header.biBitCount == 32 ? pixel[3] : 255;
                image.pixels.insert(image.pixels.end(), {pixel[2], pixel[1], pixel[0], alpha});
                continue;
            }
            const unsigned depth = header.biBitCount;
            const unsigned shift = 8 - depth - (column * depth) % 8;
            const unsigned index = (row[column * depth / 8] >> shift) & ((1u << depth) - 1);
            const std::uint8_t* entry = table + 4 * index;
            if (index < header.biClrUsed) {
                image.pixels.insert(image.pixels.end(), {entry[2], entry[1], entry[0], 255});
            } else {
                image.pixels.insert(image.pixels.end(), {0, 0, 0, 255});
            }
        }
    }
    return image;
}

// Converts the file; `converted` is called as soon as the conversion ends, before this reads the DIB.
Converted Convert(
    const Bytes& file, bool lenient = false, const std::function<void()>& converted = [] {}) {
    Converted result;
    try {
        dibtool::OwnedDib dib;
        try {
            dib = dibtool::DibFromBmpVariant(file, "in.bmp", lenient);
        } catch (...) {
            converted();
            throw;
        }
        converted();
        const auto* block = static_cast<const std::uint8_t*>(GlobalLock(dib.Handle()));
        if (block == nullptr) {
            result.error = "in.bmp: (the test could not lock the DIB)";
            return result;
        }
        BITMAPINFOHEADER header;
        std::memcpy(&header, block, sizeof header);
        const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
        const std::size_t needed = header.biSize + 4 * std::size_t{header.biClrUsed} +
                                   stride * static_cast<std::size_t>(std::max(header.biHeight, 0));
        if (GlobalSize(dib.Handle()) < needed) {
            GlobalUnlock(dib.Handle());
            result.error = "a block of " + std::to_string(GlobalSize(dib.Handle())) +
                           " bytes for a header that needs " + std::to_string(needed);
            return result;
        }
        result.bitCount = header.biBitCount;
        result.compression = header.biCompression;
        result.image = PixelsOf(header, block);
        GlobalUnlock(dib.Handle());
    } catch (const dibtool::ToolError& error) {
        result.error = error.what();
    }
    return result;
}

std::optional<Rgba> ReadPngRgba(const std::filesystem::path& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    Rgba image{static_cast<int>(png.width), static_cast<int>(png.height), Bytes(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
    return image;
}

// Pixels that differ; two fully transparent pixels agree whatever their colours.
std::size_t DifferingPixels(const Rgba& a, const Rgba& b) {
    if (a.width != b.width || a.height != b.height) return a.pixels.size() / 4 + 1;
    std::size_t differing = 0;
    for (std::size_t at = 0; at < a.pixels.size(); at += 4) {
        if (a.pixels[at + 3] == 0 && b.pixels[at + 3] == 0) continue;
        if (std::memcmp(&a.pixels[at], &b.pixels[at], 4) != 0) ++differing;
    }
    return differing;
}

std::optional<std::filesystem::path> Suite() {
    const auto shared = test_files::SharedDir();
    if (!shared) return std::nullopt;
    return *shared / "bmpsuite";
}

// One file of each kind the conversions take, from the suite.
constexpr const char* kOneOfEachKind[] = {
    "q/pal2.bmp",     "q/rgba64.bmp",    "q/pal1huffmsb.bmp",  "q/rgb24rle24.bmp",
    "q/rgb24png.bmp", "q/rgb24jpeg.bmp", "q/pal8os2v2-16.bmp",
};

class BmpVariantsTest : public PlatformTest {};

// The suite's files of each kind, with the DIB they become and the rendering they must match.
struct SuiteCase {
    const char* file;
    WORD bitCount;
    DWORD compression;
    const char* rendering;
};
constexpr DWORD kBitFields = 3;
constexpr SuiteCase kSuiteCases[] = {
    {"q/pal2.bmp", 4, BI_RGB, "pal2.png"},          {"q/pal2color.bmp", 4, BI_RGB, "pal2color.png"},
    {"q/rgba64.bmp", 32, kBitFields, "rgba32.png"}, {"q/pal1huffmsb.bmp", 1, BI_RGB, "pal1.png"},
    {"q/rgb24rle24.bmp", 24, BI_RGB, "pal8.png"},   {"q/rgb24png.bmp", 24, BI_RGB, "rgb24.png"},
    {"q/pal8os2v2-16.bmp", 8, BI_RGB, "pal8.png"},
};

TEST_F(BmpVariantsTest, SuiteFilesGiveTheirRenderings) {
    const auto suite = Suite();
    if (!suite) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    for (const SuiteCase& suiteCase : kSuiteCases) {
        SCOPED_TRACE(suiteCase.file);
        const Bytes file = test_files::ReadBytes(*suite / suiteCase.file);
        ASSERT_TRUE(dibtool::IsBmpVariant(file));
        const Converted converted = Convert(file);
        ASSERT_EQ(converted.error, "");
        EXPECT_EQ(converted.bitCount, suiteCase.bitCount);
        EXPECT_EQ(converted.compression, suiteCase.compression);
        const auto expected = ReadPngRgba(*suite / "html" / suiteCase.rendering);
        ASSERT_TRUE(expected);
        EXPECT_EQ(DifferingPixels(converted.image, *expected), 0u);
    }
}

// ---- Small files ----

// A BMP file: a file header, a header of `headerSize` bytes (the fields it reaches), a colour
// table of 4-byte entries and the bits.
struct FileFields {
    DWORD headerSize = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    WORD bitCount = 0;
    DWORD compression = BI_RGB;
    DWORD sizeImage = 0;
    DWORD clrUsed = 0;
    Bytes table;  // RGBQUADs
    Bytes bits;
};

Bytes MakeFile(const FileFields& fields) {
    Bytes header;
    Put32(header, fields.headerSize);
    Put32(header, static_cast<std::uint32_t>(fields.width));
    Put32(header, static_cast<std::uint32_t>(fields.height));
    Put16(header, 1);
    Put16(header, fields.bitCount);
    Put32(header, fields.compression);
    Put32(header, fields.sizeImage);
    Put32(header, 2835);
    Put32(header, 2835);
    Put32(header, fields.clrUsed);
    Put32(header, 0);
    header.resize(fields.headerSize, 0);
    Bytes file{'B', 'M'};
    const auto offBits = static_cast<std::uint32_t>(14 + header.size() + fields.table.size());
    Put32(file, static_cast<std::uint32_t>(offBits + fields.bits.size()));
    Put32(file, 0);
    Put32(file, offBits);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), fields.table.begin(), fields.table.end());
    file.insert(file.end(), fields.bits.begin(), fields.bits.end());
    return file;
}

// Red, green, blue, alpha bytes for each pixel, top row first.
Rgba Image(int width, int height, std::initializer_list<std::uint32_t> rgb, std::uint8_t alpha = 255) {
    Rgba image{width, height, {}};
    for (const std::uint32_t colour : rgb) {
        image.pixels.insert(image.pixels.end(),
                            {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                             static_cast<std::uint8_t>(colour), alpha});
    }
    return image;
}

// RGBQUADs for colours given as 0xRRGGBB.
Bytes Table(std::initializer_list<std::uint32_t> colours) {
    Bytes table;
    for (const std::uint32_t colour : colours) Put32(table, colour);
    return table;
}

// Bits spelled as a string of 0 and 1 (spaces ignored), high bit first, padded with zeros to
// whole 32-bit words.
Bytes BitString(const std::string& text) {
    Bytes bytes;
    int filled = 8;
    for (const char bit : text) {
        if (bit == ' ') continue;
        if (filled == 8) {
            bytes.push_back(0);
            filled = 0;
        }
        if (bit == '1') bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80 >> filled));
        ++filled;
    }
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

struct EdgeCase {
    const char* name;
    std::function<Bytes()> file;
    bool lenient;
    Rgba expected;  // when error is empty
    std::string error;
};

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr DWORD kHuffman1D = 3;
constexpr DWORD kRle24 = 4;

constexpr const char* kEndOfLine = "000000000001 ";

// A Huffman 1D file of one width and rows, with a white and black table.
Bytes HuffmanFile(std::int32_t width, std::int32_t height, const std::string& code) {
    return MakeFile({.headerSize = 64,
                     .width = width,
                     .height = height,
                     .bitCount = 1,
                     .compression = kHuffman1D,
                     .clrUsed = 2,
                     .table = Table({kWhite, 0}),
                     .bits = BitString(code)});
}

// A row of `white` white pixels and then `black` black ones.
std::vector<std::uint32_t> Runs(int white, int black) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(white), kWhite);
    row.insert(row.end(), static_cast<std::size_t>(black), 0);
    return row;
}

// 10 white pixels, 1 black, and the rest of a row of 200 white.
std::vector<std::uint32_t> EarlyEnd() {
    std::vector<std::uint32_t> row = Runs(10, 1);
    row.resize(200, kWhite);
    return row;
}

Rgba ImageOfRows(int width, const std::vector<std::vector<std::uint32_t>>& topDown) {
    Rgba image{width, static_cast<int>(topDown.size()), {}};
    for (const auto& row : topDown) {
        for (const std::uint32_t colour : row) {
            image.pixels.insert(image.pixels.end(),
                                {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour), 255});
        }
    }
    return image;
}

// A 64-bit pixel: blue, green, red, alpha samples.
void Put64(Bytes& bits, std::int16_t blue, std::int16_t green, std::int16_t red, std::int16_t alpha) {
    for (const std::int16_t sample : {blue, green, red, alpha}) Put16(bits, static_cast<std::uint16_t>(sample));
}

// An RGBA PNG (or RGB without alpha) of the pixels, written by libpng.
Bytes PngOf(const Rgba& image, bool alpha) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes samples;
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
        samples.insert(samples.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                       image.pixels.begin() + static_cast<std::ptrdiff_t>(at + (alpha ? 4 : 3)));
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&png, nullptr, &size, 0, samples.data(), 0, nullptr);
    Bytes bytes(size);
    png_image_write_to_memory(&png, bytes.data(), &size, 0, samples.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

Bytes EmbeddedPngFile(const Bytes& png) {
    return MakeFile({.headerSize = 124,
                     .width = 1,
                     .height = 1,
                     .bitCount = 0,
                     .compression = 5,
                     .sizeImage = static_cast<DWORD>(png.size()),
                     .table = {},
                     .bits = png});
}

const std::vector<EdgeCase>& EdgeCases() {
    static const std::vector<EdgeCase> cases = {
        // 2 bits: four pixels a byte, high bits first; a top-down file's rows are turned over.
        {"2-bit rows, bottom-up",
         [] {
             return MakeFile({.width = 5,
                              .height = 2,
                              .bitCount = 2,
                              .clrUsed = 4,
                              .table = Table({0, kRed, kGreen, kBlue}),
                              .bits = {0x1B, 0x40, 0, 0, 0xE4, 0xC0, 0, 0}});
         },
         false, Image(5, 2, {kBlue, kGreen, kRed, 0, kBlue, 0, kRed, kGreen, kBlue, kRed}), ""},
        {"2-bit rows, top-down",
         [] {
             return MakeFile({.width = 5,
                              .height = -2,
                              .bitCount = 2,
                              .clrUsed = 4,
                              .table = Table({0, kRed, kGreen, kBlue}),
                              .bits = {0x1B, 0x40, 0, 0, 0xE4, 0xC0, 0, 0}});
         },
         false, Image(5, 2, {0, kRed, kGreen, kBlue, kRed, kBlue, kGreen, kRed, 0, kBlue}), ""},
        // A table of two entries: indices 2 and 3 are black.
        {"2-bit, table too short",
         [] {
             return MakeFile({.width = 4,
                              .height = 1,
                              .bitCount = 2,
                              .clrUsed = 2,
                              .table = Table({kWhite, kRed}),
                              .bits = {0x1B, 0, 0, 0}});
         },
         false, Image(4, 1, {kWhite, kRed, 0, 0}), ""},
        // 64 bits: samples below 0 are black, above 1.0 white; alpha clamps the same way; 178 is
        // nearest to the linear value of sRGB 40.
        {"64-bit samples clamp",
         [] {
             Bytes bits;
             Put64(bits, -100, 178, 16384, 8192);
             Put64(bits, 0, 0, 0, -5);
             Put64(bits, 8192, 8192, 8192, 4096);
             Put64(bits, 0, 0, 0, 0);
             return MakeFile({.width = 2, .height = 2, .bitCount = 64, .table = {}, .bits = bits});
         },
         false,
         [] {
             Rgba image{2, 2, {255, 255, 255, 128, 0, 0, 0, 0, 255, 40, 0, 255, 0, 0, 0, 0}};
             return image;
         }(),
         ""},
        // Huffman 1D: a white run of 130 (make-up 128 and 2), a black one of 70 (make-up 64 and
        // 6); an end of line ends a row early, the rest white; rows the code does not reach stay
        // white.
        {"Huffman 1D make-up codes and early ends",
         [] {
             return HuffmanFile(
                 200, 3,
                 std::string(kEndOfLine) + "10010 0111 0000001111 0010" + kEndOfLine + "00111 010" + kEndOfLine);
         },
         false, ImageOfRows(200, {Runs(200, 0), EarlyEnd(), Runs(130, 70)}), ""},
        {"Huffman 1D, a code that stands for nothing",
         [] { return HuffmanFile(8, 2, std::string(kEndOfLine) + "10011" + kEndOfLine + "0000000011111"); },
         false,
         {},
         "in.bmp: has Huffman 1D bits that are damaged in row 1"},
        {"Huffman 1D damaged, lenient",
         [] { return HuffmanFile(8, 2, std::string(kEndOfLine) + "10011" + kEndOfLine + "0000000011111"); }, true,
         ImageOfRows(8, {Runs(8, 0), Runs(8, 0)}), ""},
        {"Huffman 1D, a run past the row's end",
         [] { return HuffmanFile(8, 1, std::string(kEndOfLine) + "11011 00110101"); },
         false,
         {},
         "in.bmp: has Huffman 1D bits that are damaged in row 0"},
        // RLE24: a run, pixels stored as they are (padded to an even count of bytes) that pass
        // the row's end, an end of line, a move, and the end of the bitmap; skipped pixels black.
        {"RLE24 codes",
         [] {
             const Bytes code = {2,    0, 0, 0xFF, 0, 3, 0, 0xFF, 0, 0xFF, 0,    0, 0xFF, 0xFF,
                                 0xFF, 0, 0, 0,    0, 2, 1, 1,    1, 0,    0xFF, 0, 0,    1};
             return MakeFile({.headerSize = 64,
                              .width = 4,
                              .height = 3,
                              .bitCount = 24,
                              .compression = kRle24,
                              .sizeImage = static_cast<DWORD>(code.size()),
                              .table = {},
                              .bits = code});
         },
         false, Image(4, 3, {0, kGreen, 0, 0, 0, 0, 0, 0, kRed, kRed, kGreen, kBlue}), ""},
        // An embedded PNG with alpha becomes 32 bits with alpha; a damaged one is refused.
        {"PNG with alpha",
         [] {
             return EmbeddedPngFile(PngOf({1, 1, {10, 20, 30, 40}}, true));
         },
         false, Rgba{1, 1, {10, 20, 30, 40}}, ""},
        {"PNG damaged",
         [] {
             Bytes png = PngOf({1, 1, {10, 20, 30, 40}}, true);
             png[png.size() - 20] ^= 0xFF;
             return EmbeddedPngFile(png);
         },
         false,
         {},
         "in.bmp: holds a PNG image that cannot be read: "},
        {"JPEG damaged",
         [] {
             return MakeFile({.headerSize = 124,
                              .width = 1,
                              .height = 1,
                              .compression = 4,
                              .sizeImage = 4,
                              .table = {},
                              .bits = {0xFF, 0xD8, 0xFF, 0xE0}});
         },
         false,
         {},
         "in.bmp: holds a JPEG image that cannot be read: "},
        // A header shorter than 40 bytes without the colour count: 1 << bits entries, of which
        // the bits' offset shows the file to hold two.
        {"OS/2 2.x header of 20 bytes",
         [] {
             return MakeFile({.headerSize = 20,
                              .width = 3,
                              .height = 1,
                              .bitCount = 8,
                              .table = Table({kRed, kGreen}),
                              .bits = {1, 0, 5, 0}});
         },
         false, Image(3, 1, {kGreen, kRed, 0}), ""},
    };
    return cases;
}

TEST_F(BmpVariantsTest, SmallFilesAtEachDecodersEdges) {
    for (const EdgeCase& edge : EdgeCases()) {
        SCOPED_TRACE(edge.name);
        const Bytes file = edge.file();
        ASSERT_TRUE(dibtool::IsBmpVariant(file));
        const Converted converted = Convert(file, edge.lenient);
        if (!edge.error.empty()) {
            EXPECT_EQ(converted.error.rfind(edge.error, 0), 0u) << converted.error;
            continue;
        }
        ASSERT_EQ(converted.error, "");
        EXPECT_EQ(converted.image.width, edge.expected.width);
        EXPECT_EQ(converted.image.height, edge.expected.height);
        EXPECT_EQ(converted.image.pixels, edge.expected.pixels);
    }
}

// ---- Sweeps ----

// Every cut of one file of each kind converts or fails with a message, strictly and leniently,
// and never reads past the bytes it was given (the sanitizer builds tell).
TEST_F(BmpVariantsTest, EveryCutOfEachKindConvertsOrFails) {
    const auto suite = Suite();
    if (!suite) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    for (const char* name : kOneOfEachKind) {
        SCOPED_TRACE(name);
        const Bytes whole = test_files::ReadBytes(*suite / name);
        const std::size_t step = std::max<std::size_t>(1, whole.size() / 300);
        for (std::size_t cut = 0; cut < whole.size(); cut += step) {
            const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            if (!dibtool::IsBmpVariant(file)) continue;
            for (const bool lenient : {false, true}) Convert(file, lenient);
        }
    }
}

// Each platform call the conversions make fails in turn, at each place they make it: a
// conversion then fails with a message or gives what the clean run gave, and leaves no handle
// or lock behind (the fixture checks).
TEST_F(BmpVariantsTest, EachFailingCallGivesAMessageOrTheSameDib) {
    const auto suite = Suite();
    if (!suite) GTEST_SKIP() << "the BMP suite is not beside the checkout";
    using platform::testing::Call;
    const std::array kCalls = {
#define PLATFORM_CALL(name) Call::name,
#include "core/calls.def"
#undef PLATFORM_CALL
    };
    for (const char* name : kOneOfEachKind) {
        SCOPED_TRACE(name);
        const Bytes file = test_files::ReadBytes(*suite / name);
        platform::testing::ResetCalls();
        std::vector<std::pair<Call, unsigned>> counts;
        const Converted clean = Convert(file, false, [&] {
            for (const Call call : kCalls) counts.emplace_back(call, platform::testing::CallCount(call));
        });
        ASSERT_EQ(clean.error, "");
        for (const auto& [call, count] : counts) {
            const std::string_view callName = platform::testing::CallName(call);
            // Failing a release would leak by construction.
            if (callName == "GlobalFree" || callName == "GlobalUnlock") continue;
            for (unsigned nth = 1; nth <= count; ++nth) {
                SCOPED_TRACE(std::string(callName) + " #" + std::to_string(nth));
                platform::testing::ResetCalls();
                platform::testing::FailCall(call, nth);
                const Converted faulted = Convert(file, false, [] { platform::testing::ResetCalls(); });
                if (faulted.error.empty()) {
                    EXPECT_EQ(faulted.image.pixels, clean.image.pixels);
                } else {
                    EXPECT_EQ(faulted.error.rfind("in.bmp: ", 0), 0u) << faulted.error;
                }
            }
        }
    }
}

}  // namespace
