// The GDI's fast paths against plain pixel-by-pixel work, on rows wide enough for them and at
// every offset from a row's end: the DIB decoders (runs written in whole blocks, rows converted
// several pixels at a time) through each way a decoded bitmap is read, the run-length decoder
// through each way of looking up colours, and stretching (four pixels from one load and a
// shuffle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/colour_lookup.h"
#include "gdi/colour_permutes.h"
#include "gdi/rle.h"
#include "support/dib_rows.h"
#include "support/gdi_test_support.h"

using gdi_test::Dib;

namespace {

class GdiFastPaths : public PlatformTest {};

class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Below(std::uint32_t limit) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % limit;
    }

private:
    std::uint32_t state_;
};

// A colour of its own for every value.
std::uint32_t ValueColour(unsigned value) { return (value * 0x9E3779B1u) & 0x00FFFFFFu; }

// Pixel values of an image, bottom row first; -1 where a stream leaves a pixel undefined.
using Values = std::vector<int>;

// A run-length stream of every code: runs of 1 to 40 pixels and now and then up to 255 (some
// past the row's end), absolute runs likewise (3 to 62 pixels, now and then up to 255), deltas,
// early ends of line, and an end of bitmap.
std::vector<BYTE> MakeStream(DWORD compression, int width, int height, Random& random) {
    std::vector<BYTE> stream;
    const unsigned levels = compression == BI_RLE8 ? 256 : 16;
    for (int row = 0; row < height; ++row) {
        int x = 0;
        while (x < width) {
            const std::uint32_t kind = random.Below(20);
            if (kind < 12) {
                const auto count = static_cast<BYTE>(1 + (random.Below(8) == 0 ? random.Below(255) : random.Below(40)));
                stream.insert(stream.end(), {count, static_cast<BYTE>(random.Below(256))});
                x += count;
            } else if (kind < 17) {
                const auto count = static_cast<BYTE>(3 + (random.Below(6) == 0 ? random.Below(253) : random.Below(60)));
                const std::size_t bytes = compression == BI_RLE8 ? count : (count + 1u) / 2u;
                stream.insert(stream.end(), {0, count});
                for (std::size_t i = 0; i < bytes; ++i) {
                    stream.push_back(
                        static_cast<BYTE>(compression == BI_RLE8 ? random.Below(levels) : random.Below(256)));
                }
                if (bytes % 2 != 0) stream.push_back(0);
                x += count;
            } else if (kind < 19) {
                const auto right = static_cast<BYTE>(random.Below(6));
                const auto up = static_cast<BYTE>(random.Below(4) == 0 && row + 1 < height ? 1 : 0);
                if (x + right > width) continue;
                stream.insert(stream.end(), {0, 2, right, up});
                x += right;
                if (up != 0) ++row;
            } else {
                break;  // an end of line before the row is full
            }
        }
        if (row + 1 < height) stream.insert(stream.end(), {0, 0});
    }
    stream.insert(stream.end(), {0, 1});
    return stream;
}

// The decoding rules, one pixel at a time.
Values DecodePlainly(DWORD compression, const std::vector<BYTE>& stream, int width, int height) {
    Values values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
    int x = 0;
    int row = 0;
    const auto put = [&](int value) {
        if (x < width)
            values[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                value;
        ++x;
    };
    const auto nibble = [](BYTE pair, int i) { return i % 2 == 0 ? pair >> 4 : pair & 0x0F; };
    std::size_t at = 0;
    while (at + 2 <= stream.size()) {
        const BYTE first = stream[at];
        const BYTE second = stream[at + 1];
        at += 2;
        if (first != 0) {
            for (int i = 0; i < first; ++i) put(compression == BI_RLE8 ? second : nibble(second, i));
            x = std::min(x, width);
        } else if (second == 0) {
            if (row + 1 >= height) break;
            ++row;
            x = 0;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (at + 2 > stream.size() || x + stream[at] > width || row + stream[at + 1] >= height) break;
            x += stream[at];
            row += stream[at + 1];
            at += 2;
        } else {
            // A stream that stops inside the run keeps the pixels that are there.
            const std::size_t bytes = compression == BI_RLE8 ? second : (second + 1u) / 2u;
            for (int i = 0; i < second; ++i) {
                const std::size_t byte = at + static_cast<std::size_t>(compression == BI_RLE8 ? i : i / 2);
                if (byte >= stream.size()) break;
                put(compression == BI_RLE8 ? stream[byte] : nibble(stream[byte], i));
            }
            x = std::min(x, width);
            at += bytes + bytes % 2;
        }
    }
    return values;
}

Dib MakeIndexedDib(int width, int height, WORD bitCount, DWORD compression, const std::vector<BYTE>& bits) {
    const std::size_t entries = std::size_t{1} << bitCount;
    Dib dib = gdi_test::MakeDibHeader(width, height, bitCount, compression, 4 * entries);
    dib.header().biSizeImage = static_cast<DWORD>(bits.size());
    for (std::size_t i = 0; i < entries; ++i) gdi_test::SetQuad(dib, i, ValueColour(static_cast<unsigned>(i)));
    dib.bits = bits;  // exactly the bits: reading past them shows under the sanitizers
    return dib;
}

// The colours a reading should give, top row first, with `undefined` where the stream left none.
std::vector<std::uint32_t> ExpectedColours(const Values& values, int width, int height, std::uint32_t undefined) {
    std::vector<std::uint32_t> colours;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const int value =
                values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            colours.push_back(value < 0 ? undefined : ValueColour(static_cast<unsigned>(value)));
        }
    }
    return colours;
}

std::vector<std::uint32_t> PixelsOf(HBITMAP bitmap, int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(platform::testing::BitmapPixel(bitmap, x, y).value());
    }
    return pixels;
}

// A 24-bit capture's colours, top row first.
std::vector<std::uint32_t> CapturedColours(HBITMAP bitmap, int width, int height) {
    Dib capture = gdi_test::MakeDibHeader(width, height, 24, BI_RGB, 0);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    capture.bits.assign(stride * static_cast<std::size_t>(height), 0);
    const HDC screen = GetDC(0);
    EXPECT_EQ(
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), capture.bits.data(), capture.as_info(), DIB_RGB_COLORS),
        height);
    ReleaseDC(0, screen);
    std::vector<std::uint32_t> colours;
    for (int y = height - 1; y >= 0; --y) {
        const BYTE* row = capture.bits.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            colours.push_back(std::uint32_t{row[3 * x + 2]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x]);
        }
    }
    return colours;
}

HBITMAP CreateFrom(const Dib& dib) {
    const HDC screen = GetDC(0);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// Drawn 1:1 over a grey bitmap, which keeps its pixels where the stream left them undefined.
std::vector<std::uint32_t> StretchedOverGrey(const Dib& dib, int width, int height) {
    const gdi_test::Picture grey(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '-'));
    const gdi_test::Canvas canvas(grey);
    EXPECT_EQ(StretchDIBits(canvas.dc(), 0, 0, width, height, 0, 0, width, height, dib.bits.data(), dib.as_info(),
                            DIB_RGB_COLORS, SRCCOPY),
              height);
    return PixelsOf(canvas.bitmap(), width, height);
}

TEST_F(GdiFastPaths, RunLengthStreamsDecodeLikeAPlainDecoderThroughEveryReading) {
    Random random(2024);
    for (const DWORD compression : {BI_RLE8, BI_RLE4}) {
        for (const int width : {1, 7, 33, 61, 64, 100, 129, 300}) {
            SCOPED_TRACE((compression == BI_RLE8 ? "RLE8, width " : "RLE4, width ") + std::to_string(width));
            constexpr int kHeight = 12;
            const std::vector<BYTE> stream = MakeStream(compression, width, kHeight, random);
            const Values values = DecodePlainly(compression, stream, width, kHeight);
            const Dib dib = MakeIndexedDib(width, kHeight, compression == BI_RLE8 ? 8 : 4, compression, stream);
            const std::vector<std::uint32_t> expected = ExpectedColours(values, width, kHeight, ValueColour(0));

            // A bitmap's pixels hold the values until their colours are needed: a capture reads
            // the values, and a pixel of a second bitmap its colours.
            const HBITMAP first = CreateFrom(dib);
            EXPECT_EQ(CapturedColours(first, width, kHeight), expected);
            const HBITMAP second = CreateFrom(dib);
            EXPECT_EQ(PixelsOf(second, width, kHeight), expected);
            DeleteObject(first);
            DeleteObject(second);
            EXPECT_EQ(StretchedOverGrey(dib, width, kHeight),
                      ExpectedColours(values, width, kHeight, gdi_test::ColourOf('-')));
        }
    }
}

TEST_F(GdiFastPaths, UncompressedRowsOfEveryWidthDecodeExactly) {
    Random random(7);
    for (const WORD bitCount : {WORD{4}, WORD{8}, WORD{24}}) {
        // Two whole steps of 64 values and every remainder, for the lookups 64 at a time.
        for (int width = 1; width <= 140; ++width) {
            SCOPED_TRACE(std::to_string(bitCount) + " bits, width " + std::to_string(width));
            constexpr int kHeight = 3;
            const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
            std::vector<BYTE> bits(stride * kHeight);
            for (BYTE& byte : bits) byte = static_cast<BYTE>(random.Below(256));
            std::vector<std::uint32_t> expected;
            for (int y = kHeight - 1; y >= 0; --y) {
                const BYTE* row = bits.data() + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < width; ++x) {
                    if (bitCount == 4) {
                        expected.push_back(ValueColour(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu));
                    } else if (bitCount == 8) {
                        expected.push_back(ValueColour(row[x]));
                    } else {
                        expected.push_back(std::uint32_t{row[3 * x + 2]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 |
                                           row[3 * x]);
                    }
                }
            }
            const Dib dib = bitCount <= 8 ? MakeIndexedDib(width, kHeight, bitCount, BI_RGB, bits) : [&] {
                Dib direct = gdi_test::MakeDibHeader(width, kHeight, 24, BI_RGB, 0);
                direct.bits = bits;
                return direct;
            }();
            const HBITMAP bitmap = CreateFrom(dib);
            EXPECT_EQ(PixelsOf(bitmap, width, kHeight), expected);
            DeleteObject(bitmap);
            EXPECT_EQ(StretchedOverGrey(dib, width, kHeight), expected);
        }
    }
}

// Every pixel of a stretch is the source pixel whose cell holds its cell's left edge (mirrored:
// the mirror of that one), for stretches up and a little down from sources of every small width.
TEST_F(GdiFastPaths, StretchedRowsTakeTheNearestSourcePixels) {
    Random random(99);
    constexpr int kHeight = 2;
    for (int sourceWidth = 1; sourceWidth <= 24; ++sourceWidth) {
        std::vector<BYTE> bits(static_cast<std::size_t>((sourceWidth * 3 + 1) / 2 * 2) * kHeight);
        for (BYTE& byte : bits) byte = static_cast<BYTE>(random.Below(256));
        const HBITMAP sourceBitmap = CreateBitmap(sourceWidth, kHeight, 1, 24, bits.data());
        const HDC source = CreateCompatibleDC(0);
        const HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
        for (const int width : {sourceWidth * 3 / 4 + 1, sourceWidth + 1, sourceWidth * 4 / 3 + 2, sourceWidth * 3}) {
            for (const bool mirrored : {false, true}) {
                SCOPED_TRACE(std::to_string(sourceWidth) + " -> " + std::to_string(width) +
                             (mirrored ? ", mirrored" : ""));
                const HBITMAP targetBitmap = CreateBitmap(width, kHeight, 1, 24, nullptr);
                const HDC target = CreateCompatibleDC(0);
                const HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
                ASSERT_TRUE(StretchBlt(target, mirrored ? width : 0, 0, mirrored ? -width : width, kHeight, source, 0,
                                       0, sourceWidth, kHeight, SRCCOPY));
                for (int y = 0; y < kHeight; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const int nearest = x * sourceWidth / width;
                        const int fromLeft = mirrored ? sourceWidth - 1 - nearest : nearest;
                        ASSERT_EQ(platform::testing::BitmapPixel(targetBitmap, x, y),
                                  platform::testing::BitmapPixel(sourceBitmap, fromLeft, y))
                            << "at " << x << ", " << y;
                    }
                }
                SelectObject(target, oldTarget);
                DeleteDC(target);
                DeleteObject(targetBitmap);
            }
        }
        SelectObject(source, oldSource);
        DeleteDC(source);
        DeleteObject(sourceBitmap);
    }
}

using platform::gdi::ColourLookup;

// Whether this processor has the AVX-512 byte permutes, without which the fastest lookup is the
// loads.
bool ProcessorHasPermutes() {
#if defined(__x86_64__)
    return platform::gdi::permutes::HasPermutes();
#else
    return false;
#endif
}

// Each way of looking up colours: the permutes (the fastest method, and the vector stores of the
// run-length decoder), and the load per pixel that every processor takes otherwise. The permutes'
// cases are skipped, saying so, where the processor lacks them: there they would only test the
// loads a second time.
class EveryLookupMethod : public ::testing::TestWithParam<ColourLookup::Method> {
protected:
    void SetUp() override {
        if (GetParam() == ColourLookup::Method::Fastest && !ProcessorHasPermutes()) {
            GTEST_SKIP() << "this processor lacks the AVX-512 byte permutes (avx512f, avx512bw, avx512vl, "
                            "avx512vbmi, bmi2), so no lookup takes them";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(GdiLookup, EveryLookupMethod,
                         ::testing::Values(ColourLookup::Method::Fastest, ColourLookup::Method::Loads),
                         [](const ::testing::TestParamInfo<ColourLookup::Method>& info) {
                             return info.param == ColourLookup::Method::Fastest ? "Permutes" : "Loads";
                         });

// The decoder into rows of colours against the plain decoder, at widths around the 16-pixel
// stores and with the stream cut short at every length: exact pixels, and none written past a
// row's end.
TEST_P(EveryLookupMethod, RunLengthDecoderDecodesExactlyWithinItsRows) {
    const ColourLookup::Method method = GetParam();
    platform::gdi::ColourTable colours{};
    for (unsigned value = 0; value < colours.size(); ++value) colours[value] = ValueColour(value);
    constexpr std::uint32_t kUndefined = 0x00ABCDEFu;
    constexpr std::uint32_t kBeyondTheRow = 0xDEADBEEFu;
    constexpr int kHeight = 6;
    constexpr int kSpare = 40;  // pixels after each row, which must keep their contents
    Random random(99);
    for (const DWORD compression : {BI_RLE8, BI_RLE4}) {
        for (const int width : {1, 2, 15, 16, 17, 31, 33, 64, 100, 255, 257, 300}) {
            const std::vector<BYTE> whole = MakeStream(compression, width, kHeight, random);
            // Every length for the narrow rows; for the wide ones a few, the whole stream last.
            const std::size_t step = width <= 33 ? 1 : 7;
            for (std::size_t length = whole.size() % step; length <= whole.size(); length += step) {
                const std::vector<BYTE> stream(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
                const std::vector<std::uint32_t> expected =
                    ExpectedColours(DecodePlainly(compression, stream, width, kHeight), width, kHeight, kUndefined);
                SCOPED_TRACE((compression == BI_RLE8 ? "RLE8, width " : "RLE4, width ") + std::to_string(width) + ", " +
                             std::to_string(length) + " bytes");
                const std::size_t rowPixels = static_cast<std::size_t>(width + kSpare);
                std::vector<std::uint32_t> pixels(rowPixels * kHeight, kBeyondTheRow);
                platform::gdi::DecodeRle(
                    compression, stream, ColourLookup(colours, method), kUndefined,
                    platform::gdi::PixelRows<std::uint32_t>{reinterpret_cast<std::uint8_t*>(pixels.data()),
                                                            rowPixels * sizeof(std::uint32_t), width, kHeight});
                std::vector<std::uint32_t> decoded;
                for (std::size_t y = 0; y < kHeight; ++y) {
                    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y * rowPixels);
                    decoded.insert(decoded.end(), row, row + width);
                    ASSERT_TRUE(std::all_of(row + width, row + static_cast<std::ptrdiff_t>(rowPixels),
                                            [](std::uint32_t pixel) { return pixel == kBeyondTheRow; }))
                        << "written past the end of row " << y;
                }
                ASSERT_EQ(decoded, expected);
            }
        }
    }
}

// The lookup against the table itself, at every length around the 64-value steps and with every
// value.
TEST_P(EveryLookupMethod, GivesEachValuesColourAtEveryLength) {
    platform::gdi::ColourTable colours{};
    for (unsigned value = 0; value < colours.size(); ++value) colours[value] = ValueColour(value) | (value << 24u);
    Random random(7);
    std::vector<std::uint8_t> values(200);
    for (auto& value : values) value = static_cast<std::uint8_t>(random.Below(256));
    const ColourLookup lookup(colours, GetParam());
    for (std::size_t count = 0; count <= 130; ++count) {
        // One more pixel than asked for shows a write past the end.
        std::vector<std::uint32_t> row(count + 1, 0xDEADBEEFu);
        std::vector<std::uint32_t> nibbles(count + 1, 0xDEADBEEFu);
        lookup.Row(values.data(), count, row.data());
        lookup.NibbleRow(values.data(), count, nibbles.data());
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(row[i], colours[values[i]]) << "value " << i << " of " << count;
            ASSERT_EQ(nibbles[i], colours[platform::gdi::NibbleAt(values.data(), i)])
                << "nibble " << i << " of " << count;
        }
        EXPECT_EQ(row[count], 0xDEADBEEFu) << count;
        EXPECT_EQ(nibbles[count], 0xDEADBEEFu) << count;
    }
}

}  // namespace
