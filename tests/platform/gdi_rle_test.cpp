// Run-length bits: the decoding rules pinned by hand-made streams, and the encoder's output
// against a greedy reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/run_length.h"
#include "support/gdi_test_support.h"

using gdi_test::Canvas;
using gdi_test::Dib;
using gdi_test::Picture;

namespace {

// Pins how run-length streams turn into pixels and back. MakeRleDib wraps a hand-made stream in a
// bitmap header, and DecodingRules sends it through CreateDIBitmap, StretchDIBits, DecodeRleValues
// and DecodeRleBand, comparing each result with one expected picture. For the encoder, ValueBitmap
// paints a row in colours that ValuePalette maps back to small values, CaptureRow has GetDIBits
// compress it, and the length is held against GreedyRowLength. EncodeRleValues must then produce
// the same bytes as that capture. The fixture adds no state of its own, so the tests create and
// delete their GDI objects themselves.
class GdiRle : public PlatformTest {};

// The colour table of every stream below: entry 0 (blue) is what CreateDIBitmap gives the
// pixels a stream leaves undefined; no stream names it, so a 'b' in a picture is undefined.
constexpr char kTable[] = "brg#";

// The 16 in the header call is the colour table's size in bytes: four entries of four bytes.
Dib MakeRleDib(int width, int height, DWORD compression, std::span<const BYTE> stream) {
    Dib dib = gdi_test::MakeDibHeader(width, height, compression == BI_RLE8 ? 8 : 4, compression, 16);
    // Four entries, though 8 bits could name 256, so that a stream can hold values beyond the
    // table.
    dib.header().biClrUsed = 4;
    dib.header().biSizeImage = static_cast<DWORD>(stream.size());
    for (std::size_t i = 0; i < 4; ++i) gdi_test::SetQuad(dib, i, gdi_test::ColourOf(kTable[i]));
    dib.bits.assign(stream.begin(), stream.end());  // exactly the stream: reading past it shows
    return dib;
}

// RLE8 streams for a 4 x 3 image; rows run bottom-up.
constexpr BYTE kRunsAndEscapes[] = {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 1, 1, 0, 0, 2, 3, 2, 2, 0, 1};
// Six pixels in a row of four: the first four are kept, the run of 2 that follows has no room
// left, and only the end of line makes the 3 land on the next row.
constexpr BYTE kRunPastRowEnd[] = {6, 1, 1, 2, 0, 0, 1, 3, 0, 1};
// The fifth value has no pixel, yet its byte and the padding byte after it must still be consumed.
// Otherwise the end of line would be read from the wrong place.
constexpr BYTE kAbsolutePastRowEnd[] = {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 0, 1};
// After one pixel x is 1; the delta adds 2 across and 1 up, so the 2 lands at x = 3 on the second
// row from the bottom.
constexpr BYTE kDelta[] = {1, 1, 0, 2, 2, 1, 1, 2, 0, 1};
constexpr BYTE kDeltaOverARow[] = {1, 1, 0, 2, 1, 2, 1, 2, 0, 1};
// Going 3 up from row 0 gives row 3, which a height of 3 does not have, so the run of 2 is not
// drawn.
constexpr BYTE kDeltaPastTop[] = {1, 1, 0, 2, 0, 3, 1, 2, 0, 1};
// x goes from 2 to 5, beyond the width of 4. Compare kDeltaToRowEnd, where x becomes exactly 4 and
// decoding goes on.
constexpr BYTE kDeltaPastRightEdge[] = {2, 1, 0, 2, 3, 0, 1, 2, 0, 1};
constexpr BYTE kDeltaToRowEnd[] = {2, 1, 0, 2, 2, 0, 0, 0, 1, 2, 0, 1};
// The first two ends of line leave two rows undefined. The one after the 3s leaves the top row, so
// the run of 2 behind it must not be drawn.
constexpr BYTE kEndOfLineOnLastRow[] = {0, 0, 0, 0, 4, 3, 0, 0, 4, 2, 0, 1};
constexpr BYTE kEndOfBitmapAfterLastRow[] = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 0, 1};
constexpr BYTE kLastRowEndsWithEndOfBitmap[] = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1};
// The run after the end of bitmap is there to show that nothing behind it is read as pixels.
constexpr BYTE kEarlyEndOfBitmap[] = {2, 1, 0, 1, 4, 2};
constexpr BYTE kBeyondTheTable[] = {1, 5, 0, 3, 255, 3, 1, 0, 0, 1};
// The absolute run announces four values, but only two bytes follow; those two pixels are kept.
constexpr BYTE kStopsShort[] = {4, 1, 0, 0, 0, 4, 2, 3};

// RLE4 streams for a 5 x 2 image.
constexpr BYTE kRle4OddRuns[] = {3, 0x12, 0, 0, 5, 0x31, 0, 1};
// Absolute runs are padded to an even number of bytes: 3 pixels fill 2 bytes and need no padding,
// 5 pixels fill 3 and get one more.
constexpr BYTE kRle4OddAbsoluteRuns[] = {0, 3, 0x12, 0x30, 1, 0x10, 0, 0, 0, 5, 0x12, 0x31, 0x20, 0, 0, 1};
// An odd delta after an odd run: x goes 1 + 3 = 4, the last pixel of the row.
constexpr BYTE kRle4OddDelta[] = {1, 0x10, 0, 2, 3, 0, 1, 0x20, 0, 1};

// The expected picture also sets the image's size: its rows give the height and its first row the
// width, so its rows must be equally long.
struct RuleCase {
    const char* rule;
    DWORD compression;
    std::span<const BYTE> stream;
    Picture expected;  // top row first, 'b' undefined
};

// In the pictures '.' stands for black, the colour expected of values that have no table entry.
const RuleCase kRuleCases[] = {
    {"encoded and absolute runs, ends of line", BI_RLE8, kRunsAndEscapes, {"##gg", "g#gr", "rrrr"}},
    {"a run past the row's end is clipped there", BI_RLE8, kRunPastRowEnd, {"bbbb", "#bbb", "rrrr"}},
    {"an absolute run past the row's end is clipped", BI_RLE8, kAbsolutePastRowEnd, {"bbbb", "bbbb", "rg#r"}},
    {"a delta skips pixels", BI_RLE8, kDelta, {"bbbb", "bbbg", "rbbb"}},
    {"a delta over a row skips it", BI_RLE8, kDeltaOverARow, {"bbgb", "bbbb", "rbbb"}},
    {"a delta past the top ends decoding", BI_RLE8, kDeltaPastTop, {"bbbb", "bbbb", "rbbb"}},
    {"a delta past the right edge ends decoding", BI_RLE8, kDeltaPastRightEdge, {"bbbb", "bbbb", "rrbb"}},
    {"a delta to the row's end stays inside", BI_RLE8, kDeltaToRowEnd, {"bbbb", "gbbb", "rrbb"}},
    {"an end of line on the last row ends decoding", BI_RLE8, kEndOfLineOnLastRow, {"####", "bbbb", "bbbb"}},
    {"an end of bitmap after the last row is valid", BI_RLE8, kEndOfBitmapAfterLastRow, {"####", "gggg", "rrrr"}},
    {"the last row may end with the end of bitmap", BI_RLE8, kLastRowEndsWithEndOfBitmap, {"####", "gggg", "rrrr"}},
    {"an early end of bitmap leaves the rest undefined", BI_RLE8, kEarlyEndOfBitmap, {"bbbb", "bbbb", "rrbb"}},
    {"values beyond the colour table are black", BI_RLE8, kBeyondTheTable, {"bbbb", "bbbb", "..#r"}},
    {"a stream that stops short keeps what it decoded", BI_RLE8, kStopsShort, {"bbbb", "g#bb", "rrrr"}},
    {"RLE4 runs of odd length", BI_RLE4, kRle4OddRuns, {"#r#r#", "rgrbb"}},
    {"RLE4 absolute runs of odd length, padded", BI_RLE4, kRle4OddAbsoluteRuns, {"rg#rg", "rg#rb"}},
    {"RLE4 deltas of odd length", BI_RLE4, kRle4OddDelta, {"bbbbb", "rbbbg"}},
};

TEST_F(GdiRle, DecodingRules) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.rule);
        const int width = static_cast<int>(c.expected[0].size());
        const int height = static_cast<int>(c.expected.size());
        const Dib dib = MakeRleDib(width, height, c.compression, c.stream);

        // CreateDIBitmap gives undefined pixels colour-table entry 0.
        const HDC screen = GetDC(0);
        const HBITMAP bitmap =
            CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS);
        ReleaseDC(0, screen);
        EXPECT_EQ(gdi_test::PictureOf(bitmap), c.expected);
        DeleteObject(bitmap);

        // StretchDIBits leaves them as the destination was.
        Picture background(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '-'));
        // '-' is no colour of the table, so a pixel left alone can be told from one painted with
        // entry 0.
        Canvas canvas(background);
        // The full height is expected even from streams that end early or stop short.
        EXPECT_EQ(StretchDIBits(canvas.dc(), 0, 0, width, height, 0, 0, width, height, dib.bits.data(), dib.as_info(),
                                DIB_RGB_COLORS, SRCCOPY),
                  height);
        Picture expected = c.expected;
        for (std::string& row : expected) std::replace(row.begin(), row.end(), 'b', '-');
        EXPECT_EQ(canvas.picture(), expected);

        // DecodeRleValues gives the values, undefined ones 0, into rows with room to spare that
        // it leaves alone.
        const std::size_t rowBytes = static_cast<std::size_t>(width) + 3;
        // The 0xEE fill shows two mistakes: a write into the spare bytes, and an undefined pixel
        // that was skipped rather than set to 0, which would be named '.' instead of 'b'.
        std::vector<BYTE> values(rowBytes * static_cast<std::size_t>(height), 0xEE);
        ASSERT_TRUE(DecodeRleValues(c.compression, c.stream.data(), static_cast<DWORD>(c.stream.size()), width, height,
                                    values.data(), static_cast<DWORD>(rowBytes)));
        Picture decoded;
        for (int y = 0; y < height; ++y) {
            // Rows of values are stored top first, although the stream codes the bottom row first.
            const BYTE* row = values.data() + static_cast<std::size_t>(y) * rowBytes;
            std::string names;
            for (int x = 0; x < width; ++x) names += row[x] < 4 ? kTable[row[x]] : '.';
            decoded.push_back(names);
            EXPECT_EQ(std::string(row + width, row + rowBytes), std::string(3, '\xEE')) << "row " << y;
        }
        EXPECT_EQ(decoded, c.expected);

        // DecodeRleBand gives the same values a band at a time, bottom band first, in bands of
        // every height: the bands' edges fall inside deltas, after ends of bitmap, and below the
        // top of a picture whose height is no multiple of theirs.
        for (int band = 1; band <= height; ++band) {
            SCOPED_TRACE("bands of " + std::to_string(band) + " rows");
            std::vector<BYTE> banded(values.size(), 0xEE);
            // A zeroed position means the start of the stream. Each call moves it on, so the same
            // one must be handed to the next band up.
            RLEBANDPOSITION from{};
            for (int done = 0; done < height;) {
                // The last band may be shorter: height 3 in bands of 2 gives 2 rows and then 1.
                const int rows = std::min(band, height - done);
                done += rows;
                // Bands fill the buffer from its end. With height 3 and bands of 2, the first
                // starts at row 1 and the second at row 0.
                BYTE* top = banded.data() + static_cast<std::size_t>(height - done) * rowBytes;
                ASSERT_TRUE(DecodeRleBand(c.compression, c.stream.data(), static_cast<DWORD>(c.stream.size()), width,
                                          height, &from, rows, top, static_cast<DWORD>(rowBytes)));
                EXPECT_EQ(from.rowsDone, done);
            }
            // Compares whole buffers, so the spare bytes must have kept their 0xEE here too.
            EXPECT_EQ(banded, values);
        }
    }
}

// Each call differs from a valid one in a single argument, so that a refusal can be put down to
// that argument.
TEST_F(GdiRle, RunLengthValueCallsRefuseWhatTheyCannotDecodeOrEncode) {
    BYTE values[8] = {};
    BYTE out[16] = {};
    EXPECT_FALSE(DecodeRleValues(BI_RGB, kDelta, sizeof kDelta, 4, 2, values, 4));
    // Rows of 3 bytes cannot hold 4 values.
    EXPECT_FALSE(DecodeRleValues(BI_RLE8, kDelta, sizeof kDelta, 4, 2, values, 3));
    EXPECT_FALSE(DecodeRleValues(BI_RLE8, kDelta, sizeof kDelta, 0, 2, values, 4));
    // A null stream is refused when it claims 2 bytes, but with a length of 0 it counts as an
    // empty stream and decodes.
    EXPECT_FALSE(DecodeRleValues(BI_RLE8, nullptr, 2, 4, 2, values, 4));
    EXPECT_TRUE(DecodeRleValues(BI_RLE8, nullptr, 0, 4, 2, values, 4));
    // A band past the top, of no rows, or from a position that no band left.
    RLEBANDPOSITION from{};
    EXPECT_FALSE(DecodeRleBand(BI_RLE8, kDelta, sizeof kDelta, 4, 2, nullptr, 1, values, 4));
    EXPECT_FALSE(DecodeRleBand(BI_RLE8, kDelta, sizeof kDelta, 4, 2, &from, 3, values, 4));
    EXPECT_FALSE(DecodeRleBand(BI_RLE8, kDelta, sizeof kDelta, 4, 2, &from, 0, values, 4));
    // Each position has one field out of range and the rest 0. The first is 11 in a stream of 10
    // bytes.
    for (const RLEBANDPOSITION unreachable :
         {RLEBANDPOSITION{sizeof kDelta + 1, 0, 0, 0, FALSE}, RLEBANDPOSITION{0, 2, 0, 0, FALSE},
          RLEBANDPOSITION{0, 0, 5, 0, FALSE}, RLEBANDPOSITION{0, 0, 0, 1, FALSE}}) {
        from = unreachable;
        EXPECT_FALSE(DecodeRleBand(BI_RLE8, kDelta, sizeof kDelta, 4, 2, &from, 1, values, 4));
        // A refused call must leave the caller's position as it was.
        EXPECT_EQ(from.position, unreachable.position);
    }
    EXPECT_EQ(EncodeRleValues(BI_RGB, values, 4, 4, 2, out, sizeof out), 0u);
    // A negative row size means rows stored bottom first; its magnitude, 3, is still too small for
    // 4 values.
    EXPECT_EQ(EncodeRleValues(BI_RLE4, values, -3, 4, 2, out, sizeof out), 0u);
    EXPECT_EQ(EncodeRleValues(BI_RLE8, values, 4, 4, 2, nullptr, sizeof out), 0u);
}

TEST_F(GdiRle, UndefinedPixelsStayUndefinedWhenStretched) {
    const Dib dib = MakeRleDib(4, 3, BI_RLE8, kDelta);  // r at the bottom left, g three pixels on, one row up
    Canvas canvas({"--------", "--------", "--------", "--------", "--------", "--------"});
    // The result counts source rows, 3, not the 6 rows of the destination.
    EXPECT_EQ(
        StretchDIBits(canvas.dc(), 0, 0, 8, 6, 0, 0, 4, 3, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS, SRCCOPY), 3);
    // Each defined pixel becomes a 2 x 2 block: the g at x = 3 covers columns 6 and 7. Blocks of
    // undefined pixels keep the background.
    EXPECT_EQ(canvas.picture(), (Picture{"--------", "--------", "------gg", "------gg", "rr------", "rr------"}));
}

// A colour for each pixel value, so that captures through a palette of them give the values back.
std::uint32_t ValueColour(int value) {
    // Packed as 0xRRGGBB and distinct for values 0 to 15: 1 gives 0x10EF07. From 16 on the red and
    // green parts no longer fit their bytes.
    return static_cast<std::uint32_t>((value * 16) << 16 | (255 - value * 16) << 8 | (value * 7));
}

HPALETTE ValuePalette() {
    // LOGPALETTE declares room for one entry only, so the palette is laid out in a byte buffer: 4
    // bytes of version and count, then 16 entries of 4 bytes.
    std::vector<BYTE> bytes(4 + 4 * 16);
    const LOGPALETTE head{0x300, 16, {}};
    std::memcpy(bytes.data(), &head, 4);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = ValueColour(i);
        const PALETTEENTRY entry{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
        std::memcpy(bytes.data() + 4 + 4 * static_cast<std::size_t>(i), &entry, sizeof entry);
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

// A true-colour bitmap of one row whose pixels are the colours of the values.
HBITMAP ValueBitmap(const std::vector<int>& values) {
    const HBITMAP bitmap = CreateBitmap(static_cast<int>(values.size()), 1, 1, 24, nullptr);
    const HDC dc = CreateCompatibleDC(0);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    for (std::size_t x = 0; x < values.size(); ++x) {
        const std::uint32_t c = ValueColour(values[x]);
        const HBRUSH brush =
            CreateSolidBrush(RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)));
        const HGDIOBJ old = SelectObject(dc, brush);
        PatBlt(dc, static_cast<int>(x), 0, 1, 1, PATCOPY);
        // The brush must be out of the DC before it is deleted, as GDI does not delete a selected
        // brush.
        SelectObject(dc, old);
        DeleteObject(brush);
    }
    // GetDIBits needs a bitmap that is selected into no DC, so it is released before it is
    // returned. The caller deletes it.
    SelectObject(dc, previous);
    DeleteDC(dc);
    return bitmap;
}

Dib CaptureRow(HBITMAP bitmap, DWORD compression, HPALETTE palette) {
    const HDC dc = CreateCompatibleDC(0);
    // The palette must be selected before GetDIBits is called, since the captured pixel values are
    // indexes into it.
    const HPALETTE previous = SelectPalette(dc, palette, FALSE);
    const WORD bitCount = compression == BI_RLE8 ? 8 : 4;
    // Room for a full colour table: 4 bytes for each of 256 or 16 entries, so 1024 or 64 bytes.
    Dib dib = gdi_test::MakeDibHeader(1, 1, bitCount, compression, std::size_t{4} << bitCount);
    // Without a buffer the call only fills in the header; biSizeImage then gives the size of the
    // buffer for the second call.
    GetDIBits(dc, bitmap, 0, 1, nullptr, dib.as_info(), DIB_RGB_COLORS);
    dib.bits.assign(dib.header().biSizeImage, 0);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, 1, dib.bits.data(), dib.as_info(), DIB_RGB_COLORS), 1);
    SelectPalette(dc, previous, FALSE);
    DeleteDC(dc);
    return dib;
}

// The length of the row's code by a plain greedy chooser: an encoded run wherever at least
// `threshold` pixels (RLE4: alternating like the first two) follow, else an absolute run until
// such a run begins; fewer than 3 pixels go out as encoded runs. Its end of line included.
std::size_t GreedyRowLength(const std::vector<int>& row, DWORD compression) {
    // An encoded run costs 2 bytes. RLE8 saves from two equal pixels on, while RLE4 packs two
    // pixels in a byte and needs four.
    const int threshold = compression == BI_RLE8 ? 2 : 4;
    const auto runAt = [&](std::size_t at) {
        std::size_t end = at + 1;
        // A run's count is a single byte, hence the limit of 255.
        while (end < row.size() && end - at < 255 &&
               row[end] == (compression == BI_RLE8 ? row[at] : row[at + ((end - at) % 2)])) {
            ++end;
        }
        return static_cast<int>(end - at);
    };
    // Starts with the 2 bytes of the end of line. For {5, 5, 5, 1, 2, 3} in RLE8 the run adds 2
    // and the absolute run 2 + 3 + 1, which makes 10.
    std::size_t length = 2;
    std::size_t at = 0;
    while (at < row.size()) {
        const int run = runAt(at);
        // Absolute runs of fewer than 3 pixels cannot be written, because 0 followed by 0, 1 or 2
        // is an escape.
        if (run >= threshold || row.size() - at < 3) {
            length += 2;
            at += static_cast<std::size_t>(run);
            continue;
        }
        std::size_t end = at + 1;
        while (end < row.size() && end - at < 255 && runAt(end) < threshold) ++end;
        const std::size_t count = end - at;
        if (count >= 3) {
            const std::size_t bytes = compression == BI_RLE8 ? count : (count + 1) / 2;
            // Two bytes of lead-in, the values, and padding to an even count: 5 pixels cost 2 + 5
            // + 1 = 8 in RLE8 and 2 + 3 + 1 = 6 in RLE4.
            length += 2 + bytes + bytes % 2;
            at = end;
        } else {
            // One or two pixels before a worthwhile run go out as an encoded run, cut so that it
            // does not eat into that run. Both limits are at least 1, so the loop moves on.
            const int first = std::min(run, static_cast<int>(count));
            length += 2;
            at += static_cast<std::size_t>(first);
        }
    }
    return length;
}

// Long rows of values below 16: runs of 1 to 19 in turn, a pseudo-random noise, and pairs that
// alternate for a while; long enough for runs beyond 255 and for the encoder's scans eight
// pixels at a time to meet the row's end at every offset.
std::vector<std::vector<int>> LongRows() {
    std::vector<std::vector<int>> rows;
    // A fixed seed, so the rows are the same at each run of the test.
    std::uint32_t noise = 12345;
    // Eight consecutive widths, so each remainder modulo 8 occurs once.
    for (std::size_t width = 290; width < 298; ++width) {
        std::vector<int> runs;
        for (int length = 1; runs.size() < width; length = length % 19 + 1) {
            // The last run is cut to fit the width. Lengths 16 to 19 wrap to values 0 to 3, and
            // neighbouring runs still differ in value.
            runs.insert(runs.end(), std::min<std::size_t>(static_cast<std::size_t>(length), width - runs.size()),
                        length % 16);
        }
        std::vector<int> mixed(width);
        for (std::size_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // 100 pixels of noise from the top four bits, 100 alternating between 0 and 9, then 7s
            // to the row's end.
            mixed[x] = x < 100 ? static_cast<int>(noise >> 28) : x < 200 ? static_cast<int>(x % 2 * 9) : 7;
        }
        rows.push_back(runs);
        rows.push_back(mixed);
    }
    return rows;
}

TEST_F(GdiRle, EncoderIsNeverLongerThanAGreedyChooserAndDecodesBack) {
    std::vector<std::vector<int>> rows = {
        std::vector<int>(20, 5),
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 13, 12, 11},
        {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7},
        {7, 7, 7, 7, 1, 2, 3, 9, 9, 9, 9, 9, 4, 5, 4, 5, 4, 5, 4, 5, 6},
        {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
        {3, 3, 3, 3, 3, 8, 9},
        {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10},
        {4},
        {4, 9},
    };
    for (std::vector<int>& row : LongRows()) rows.push_back(std::move(row));
    const HPALETTE palette = ValuePalette();
    for (const DWORD compression : {BI_RLE8, BI_RLE4}) {
        for (const std::vector<int>& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "compression " << compression << ", " << row.size() << " pixels from " << row[0]);
            const HBITMAP original = ValueBitmap(row);
            const Dib dib = CaptureRow(original, compression, palette);
            // The greedy length covers the row and its end of line; the 2 added are the end of
            // bitmap.
            EXPECT_LE(dib.bits.size(), GreedyRowLength(row, compression) + 2);
            EXPECT_EQ(dib.bits.back(), 1) << "ends with the end of bitmap";

            // EncodeRleValues writes the capture's code, and nothing when it has a byte too few.
            const std::vector<BYTE> values(row.begin(), row.end());
            // One byte more than the code needs: it must still be 0xEE after the call, which shows
            // a write past the stated room.
            std::vector<BYTE> code(dib.bits.size() + 1, 0xEE);
            const auto width = static_cast<int>(row.size());
            EXPECT_EQ(EncodeRleValues(compression, values.data(), width, width, 1, code.data(),
                                      static_cast<DWORD>(dib.bits.size())),
                      dib.bits.size());
            EXPECT_EQ(std::vector<BYTE>(code.begin(), code.end() - 1), dib.bits);
            EXPECT_EQ(code.back(), 0xEE);
            // The buffer has the full size but the call is told one byte less, so a write beyond
            // the stated room would change the last byte.
            std::vector<BYTE> shorter(dib.bits.size(), 0xEE);
            EXPECT_EQ(EncodeRleValues(compression, values.data(), width, width, 1, shorter.data(),
                                      static_cast<DWORD>(dib.bits.size() - 1)),
                      0u);
            EXPECT_EQ(shorter.back(), 0xEE);
            EXPECT_LE(dib.bits.size(), RleRoom(width, 1));

            const HDC screen = GetDC(0);
            const HBITMAP copy = CreateDIBitmap(screen, &dib.as_info()->bmiHeader, CBM_INIT, dib.bits.data(),
                                                dib.as_info(), DIB_RGB_COLORS);
            ReleaseDC(0, screen);
            for (int x = 0; x < static_cast<int>(row.size()); ++x) {
                // The round trip is checked in colours, so the captured colour table has to be
                // right as well as the code.
                EXPECT_EQ(platform::testing::BitmapPixel(copy, x, 0), ValueColour(row[static_cast<std::size_t>(x)]))
                    << "pixel " << x;
            }
            DeleteObject(copy);
            DeleteObject(original);
        }
    }
    DeleteObject(palette);
}

TEST_F(GdiRle, EncoderWritesAnEncodedRunAnAbsoluteRunAndTheEnds) {
    const HPALETTE palette = ValuePalette();
    const HBITMAP bitmap = ValueBitmap({5, 5, 5, 1, 2, 3});
    // A run of three 5s, an absolute run of 3 values with a padding byte, the end of line and the
    // end of bitmap.
    EXPECT_EQ(CaptureRow(bitmap, BI_RLE8, palette).bits, (std::vector<BYTE>{3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1}));
    // In RLE4 three equal pixels stay below the threshold. Coding them apart would take 2 + 4
    // bytes, no fewer than the 6 of this single absolute run.
    EXPECT_EQ(CaptureRow(bitmap, BI_RLE4, palette).bits, (std::vector<BYTE>{0, 6, 0x55, 0x51, 0x23, 0, 0, 0, 0, 1}));
    DeleteObject(bitmap);
    DeleteObject(palette);

    // EncodeRleValues, rows top first and bottom first: the bottom row's code goes first.
    const std::vector<BYTE> expected = {6, 7, 0, 0, 3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1};
    // Rows are 8 bytes apart but 6 pixels wide; the two zeros at the end of each must not appear
    // in the code.
    const BYTE topFirst[] = {5, 5, 5, 1, 2, 3, 0, 0, 7, 7, 7, 7, 7, 7, 0, 0};
    const BYTE bottomFirst[] = {7, 7, 7, 7, 7, 7, 5, 5, 5, 1, 2, 3};
    std::vector<BYTE> code(expected.size());
    EXPECT_EQ(EncodeRleValues(BI_RLE8, topFirst, 8, 6, 2, code.data(), static_cast<DWORD>(code.size())),
              expected.size());
    EXPECT_EQ(code, expected);
    // The pointer names the top row, stored second here, and the row size of -6 steps back from it
    // to the bottom row.
    EXPECT_EQ(EncodeRleValues(BI_RLE8, bottomFirst + 6, -6, 6, 2, code.data(), static_cast<DWORD>(code.size())),
              expected.size());
    EXPECT_EQ(code, expected);
}

}  // namespace
