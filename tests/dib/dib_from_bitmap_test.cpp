// BitmapToDib: the header and block it builds, its size estimate when the platform gives no
// length, and round trips through DibToBitmap and through an independent decoder of the files
// DibToFile writes from its run-length captures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_pictures.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;
using dib_pictures::Picture;
using dib_pictures::TakePicture;
using platform::testing::Call;

// Captures small pictures, written as rows of colour letters, into packed blocks and turns them
// back into pixels for comparison. A picture becomes a bitmap, BitmapToDib makes the block, and
// either DibToBitmap and TakePicture or a written file and Pillow give the pixels again. Other
// tests fail or record the platform's GetDIBits calls, to see the block's size and the two-step
// capture that the pixels alone do not show. Bitmaps and palettes belong to the test that made
// them, and the palette given to a capture is also needed to convert its indices back.
class DibFromBitmapTest : public PlatformTest {};

// A stock object, so the tests compare against it and do not delete it.
HPALETTE DefaultPalette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

// Seven pixels leave padding at the end of a row at each depth used here. Rows mix runs with
// single pixels for the run-length forms, and the top and bottom rows differ, so an upside-down
// result would show.
const Picture kStandardColours = {"rrrrrgb", "gbyc#.m", "-------", "m.#cybg", "rrgg..b"};
// Has the colour o, which the standard-colours picture avoids. The table below uses it with the
// palette that contains o, or at 24 bits, where no palette is needed.
const Picture kOwnColours = {"ooooogb", "gbyc#.m", "-------", "m.#cyoo", "rrgg..o"};
const Picture kBlackAndWhite = {"##.#..#", ".......", "#######", ".#.#.#.", "##..##."};
const char* const kOwnPalette = "rgbycm.#-o";

struct RoundTripCase {
    const char* name;
    // 0 leaves the choice of depth to BitmapToDib.
    UINT bit_count;
    DWORD compression;
    bool own_palette;
    // Passed to both conversions. With DIB_PAL_COLORS the table holds palette indices, which mean
    // the same colours again only under the same palette.
    UINT usage;
    Picture picture;
    DWORD colours;  // biClrUsed of the capture
};

const RoundTripCase kRoundTrips[] = {
    {"1 bit", 1, BI_RGB, false, DIB_RGB_COLORS, kBlackAndWhite, 2},
    {"4 bits, the standard colours", 4, BI_RGB, false, DIB_RGB_COLORS, kStandardColours, 16},
    {"RLE4, the standard colours", 4, BI_RLE4, false, DIB_RGB_COLORS, kStandardColours, 16},
    {"8 bits, a palette of its own", 8, BI_RGB, true, DIB_RGB_COLORS, kOwnColours, 256},
    {"RLE8, a palette of its own", 8, BI_RLE8, true, DIB_RGB_COLORS, kOwnColours, 256},
    {"8 bits as palette indices", 8, BI_RGB, true, DIB_PAL_COLORS, kOwnColours, 256},
    {"RLE8 as palette indices", 8, BI_RLE8, true, DIB_PAL_COLORS, kOwnColours, 256},
    {"24 bits", 24, BI_RGB, false, DIB_RGB_COLORS, kOwnColours, 0},
    {"bit count 0 on the screen's format: 24 bits", 0, BI_RGB, false, DIB_RGB_COLORS, kOwnColours, 0},
};

TEST_F(DibFromBitmapTest, CapturesConvertBackToTheSamePixels) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const HBITMAP bitmap = gdi_test::MakeBitmap(c.picture);
        const HPALETTE palette = c.own_palette ? gdi_test::MakePalette(kOwnPalette) : 0;
        const PackedDib dib = BitmapToDib(bitmap, c.bit_count, c.compression, palette, c.usage);
        ASSERT_NE(dib, 0);
        const BITMAPINFOHEADER header = HeaderOf(dib);
        EXPECT_EQ(header.biBitCount, c.bit_count == 0 ? 24 : c.bit_count);
        EXPECT_EQ(header.biCompression, c.compression);
        EXPECT_EQ(header.biClrUsed, c.colours);
        // For the 1-bit case this is 40 + 2 * 4 + 5 rows of 4 bytes = 68. The table takes 4 bytes
        // a colour even with DIB_PAL_COLORS, whose indices need 2. An RLE8 block sized by the
        // estimate would have 8 * 5 * 3 / 2 = 60 bytes for the bits, whatever their real length.
        EXPECT_EQ(GlobalSize(dib), 40 + 4 * c.colours + header.biSizeImage) << "the platform's length, no estimate";
        EXPECT_EQ(TakePicture(DibToBitmap(dib, palette, c.usage)), c.picture);
        GlobalFree(dib);
        DeleteObject(bitmap);
        if (palette != 0) {
            EXPECT_EQ(DeleteObject(palette), TRUE) << "no longer selected";
        }
    }
}

// The depth follows the bitmap and is not fixed: the same argument gives 24 bits for the colour
// bitmap in the table above.
TEST_F(DibFromBitmapTest, BitCountZeroOnAMonochromeBitmapGivesOneBit) {
    const HBITMAP bitmap = gdi_test::MakeBitmap(kBlackAndWhite, true);
    const PackedDib dib = BitmapToDib(bitmap, 0, BI_RGB, 0, DIB_RGB_COLORS);
    ASSERT_NE(dib, 0);
    EXPECT_EQ(HeaderOf(dib).biBitCount, 1);
    EXPECT_EQ(HeaderOf(dib).biClrUsed, 2u);
    EXPECT_EQ(TakePicture(DibToBitmap(dib, 0, DIB_RGB_COLORS)), kBlackAndWhite);
    GlobalFree(dib);
    DeleteObject(bitmap);
}

struct EstimateCase {
    const char* name;
    int width, height;
    UINT bit_count;
    DWORD compression;
    // The whole block: 40 bytes of header, 4 for each colour, then the estimated bits.
    DWORD block_size;
};

// When the first capture gives no length, the block is sized by the estimate: the image size
// from the bitmap's extent, half as much again for run-length bits. The second capture still
// fills it.
TEST_F(DibFromBitmapTest, EstimatedSizesWhenTheFirstCaptureFails) {
    // Rows are rounded up to 4 bytes before anything else: 33 pixels at 1 bit take 8 bytes, and 7
    // pixels at 4 bits take 4, so three RLE4 rows give 12 and with half as much again 18. 192 x
    // 560 is 107520 bytes even before the half is added, which a 16-bit size could not hold. 2731
    // pixels at 24 bits are 65544 bits, past 16 bits within a single row.
    const EstimateCase cases[] = {
        {"100 x 50 at 8 bits", 100, 50, 8, BI_RGB, 40 + 1024 + 5000},
        {"100 x 50 as RLE8", 100, 50, 8, BI_RLE8, 40 + 1024 + 7500},
        {"192 x 560 as RLE8", 192, 560, 8, BI_RLE8, 40 + 1024 + 161280},
        {"33 wide, monochrome: rows of 8 bytes", 33, 10, 1, BI_RGB, 40 + 8 + 8 * 10},
        {"3 x 2 at 24 bits", 3, 2, 24, BI_RGB, 40 + 12 * 2},
        {"7 x 3 as RLE4", 7, 3, 4, BI_RLE4, 40 + 64 + 4 * 3 * 3 / 2},
        // Rows past 8188 bytes take the 32-bit stride.
        {"2731 x 2 at 24 bits: rows of 8196 bytes", 2731, 2, 24, BI_RGB, 40 + 8196 * 2},
        {"9001 x 3 as RLE8", 9001, 3, 8, BI_RLE8, 40 + 1024 + 9004 * 3 * 3 / 2},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One plain colour keeps the run-length bits far below the estimate and is representable
        // at each depth in the table, so the comparison at the end holds for all cases.
        const Picture white(static_cast<std::size_t>(c.height), std::string(static_cast<std::size_t>(c.width), '#'));
        const HBITMAP bitmap = gdi_test::MakeBitmap(white);
        platform::testing::ResetCalls();
        // Set up after the bitmap is made, so the first GetDIBits counted is the one in
        // BitmapToDib that asks for the length. The second is left to succeed.
        platform::testing::FailCall(Call::GetDIBits, 1);
        const PackedDib dib = BitmapToDib(bitmap, c.bit_count, c.compression, 0, DIB_RGB_COLORS);
        ASSERT_NE(dib, 0);
        EXPECT_EQ(GlobalSize(dib), c.block_size);
        const BITMAPINFOHEADER header = HeaderOf(dib);
        EXPECT_EQ(header.biClrUsed, c.bit_count <= 8 ? 1u << c.bit_count : 0u)
            << "set even though the first capture failed";
        // At most and not equal, because the second capture may report fewer bytes than were
        // estimated, as run-length bits of a plain picture do.
        EXPECT_LE(40 + 4 * header.biClrUsed + header.biSizeImage, c.block_size) << "the bits lie inside the block";
        EXPECT_EQ(TakePicture(DibToBitmap(dib, 0, DIB_RGB_COLORS)), white);
        GlobalFree(dib);
        DeleteObject(bitmap);
    }
}

// The calls that only the record shows: the palette selected into the capture's context and put
// back, and both captures with the bitmap's height and the usage.
TEST_F(DibFromBitmapTest, CapturesThroughThePaletteAndPutsThePreviousOneBack) {
    const HBITMAP bitmap = gdi_test::MakeBitmap(kOwnColours);
    const HPALETTE palette = gdi_test::MakePalette(kOwnPalette);
    // The second round passes 0 and expects the default palette to be selected explicitly, so both
    // rounds make the same pair of calls.
    for (const HPALETTE argument : {palette, HPALETTE{0}}) {
        SCOPED_TRACE(argument == 0 ? "palette 0: the default palette" : "a palette of its own");
        platform::testing::ResetCalls();
        platform::testing::StartRecording();
        const PackedDib dib = BitmapToDib(bitmap, 8, BI_RLE8, argument, DIB_PAL_COLORS);
        // Stopped before the checks, so the record holds the calls of BitmapToDib and nothing the
        // test does itself.
        platform::testing::StopRecording();
        ASSERT_NE(dib, 0);
        const auto selections = platform::testing::RecordedCallsOf(Call::SelectPalette);
        ASSERT_EQ(selections.size(), 2u);
        // The context is created inside BitmapToDib, so its handle is learnt from the first call
        // and then required in the others.
        const std::int64_t dc = selections[0].args[0];
        EXPECT_EQ(selections[0].args,
                  (std::vector<std::int64_t>{dc, argument != 0 ? argument : DefaultPalette(), FALSE}));
        // A new context starts with the default palette, so that is the previous one to put back,
        // whichever palette was selected.
        EXPECT_EQ(selections[1].args, (std::vector<std::int64_t>{dc, DefaultPalette(), FALSE}));
        const auto captures = platform::testing::RecordedCallsOf(Call::GetDIBits);
        ASSERT_EQ(captures.size(), 2u);
        for (const auto& capture : captures) {
            EXPECT_EQ(capture.args[0], dc);
            EXPECT_EQ(capture.args[2], 0);
            EXPECT_EQ(capture.args[3], 5) << "scan lines";
            EXPECT_EQ(capture.args[6], DIB_PAL_COLORS);
        }
        EXPECT_EQ(captures[0].args[4], 0) << "the first capture asks for the header only";
        // Arguments 4 and 5 are the addresses of the bits and of the header. Their distance must
        // be 40 + 1024 = 1064 bytes, with 4 bytes reserved for each colour although the table
        // holds indices.
        EXPECT_EQ(captures[1].args[4] - captures[1].args[5], 40 + 4 * 256) << "bits behind header and table";
        GlobalFree(dib);
    }
    EXPECT_EQ(DeleteObject(palette), TRUE);
    DeleteObject(bitmap);
}

TEST_F(DibFromBitmapTest, NothingToCaptureGivesNoBlock) {
    EXPECT_EQ(BitmapToDib(0, 8, BI_RGB, 0, DIB_RGB_COLORS), 0);
    // Checked before the test makes any bitmap, so that no context created for its own use can
    // enter the count.
    EXPECT_EQ(platform::testing::CallCount(Call::CreateCompatibleDC), 0u) << "nothing created for bitmap 0";
    const HBITMAP bitmap = gdi_test::MakeBitmap({"rg"});
    // A valid handle of the wrong kind, to show that a handle other than 0 is not enough.
    const HPALETTE notABitmap = gdi_test::MakePalette("rg");
    EXPECT_EQ(BitmapToDib(bitmap, 2, BI_RGB, 0, DIB_RGB_COLORS), 0) << "a depth the platform cannot capture";
    EXPECT_EQ(BitmapToDib(bitmap, 8, BI_RLE4, 0, DIB_RGB_COLORS), 0) << "RLE4 at 8 bits";
    EXPECT_EQ(BitmapToDib(static_cast<HBITMAP>(notABitmap), 8, BI_RGB, 0, DIB_RGB_COLORS), 0);
    DeleteObject(notABitmap);
    DeleteObject(bitmap);
}

// ---- An independent decoder ----

std::string ScriptPath() { return std::string(DIB_TEST_SOURCE_DIR) + "/pil_decode.py"; }

// The status is 0 only if the interpreter starts and the import succeeds, so a host without Python
// and one without the module are treated alike.
bool PillowAvailable() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// The rows Pillow decodes from a file, as 0xRRGGBB values; nothing when it fails.
std::vector<std::vector<std::uint32_t>> DecodedByPillow(const std::string& file) {
    // The quotes keep a path with spaces in one piece. The paths must not contain a single quote
    // themselves.
    const std::string command = "/usr/bin/python3 '" + ScriptPath() + "' '" + file + "'";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return {};
    std::string text;
    char buffer[4096];
    // Reads to the end of the output before pclose, so the script cannot be left waiting on a full
    // pipe.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, got);
    // Partial output of a failed script is dropped. The empty result differs from any picture with
    // rows, so the failure shows in the comparison.
    if (pclose(output) != 0) return {};
    std::vector<std::vector<std::uint32_t>> rows;
    std::istringstream lines(text);
    // The script prints one line for each row, with hexadecimal values separated by spaces: ff8000
    // becomes 0xff8000.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        std::vector<std::uint32_t> row;
        for (std::string value; values >> value;) {
            row.push_back(static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
        }
        rows.push_back(row);
    }
    return rows;
}

// Gives the picture the same shape as the decoded rows, top row first, so the two can be compared
// directly.
std::vector<std::vector<std::uint32_t>> ColoursOf(const Picture& picture) {
    std::vector<std::vector<std::uint32_t>> rows;
    for (const std::string& line : picture) {
        std::vector<std::uint32_t> row;
        for (const char name : line) row.push_back(gdi_test::ColourOf(name));
        rows.push_back(row);
    }
    return rows;
}

// Pillow 9.4 reads an RLE4 absolute run of odd length one byte short, so the RLE4 pictures here
// are made of runs of two: their absolute runs come out even.
TEST_F(DibFromBitmapTest, RunLengthFilesWeWriteDecodeAlikeElsewhere) {
    if (!PillowAvailable()) GTEST_SKIP() << "/usr/bin/python3 cannot import PIL (Debian's python3-pil)";
    // The first row has a run of ten, eight alternating pixels, a run of four and a single one, so
    // runs and absolute stretches meet within a row. The width of 23 is odd, which also needs
    // padding.
    const Picture wide = {"rrrrrrrrrrgbgbgbgbyyyyc", "gbyc#.m-gbyc#.m-rrrrrrr", "-----------------------",
                          "m.#cybgm.#cybgm.#cybg..", "rrgg..brrgg..brrgg..bbb"};
    const Picture pairs = {"rrrrggbb..##ggyyccmm", "ggyyccmm##..rrrrrrrr", "--------------------",
                           "bbrrrrrrggyy--..##cc", "..##..##..##..##..##"};
    struct FileCase {
        const char* name;
        UINT bit_count;
        DWORD compression;
        bool own_palette;
        Picture picture;
    };
    const FileCase cases[] = {
        {"RLE8", 8, BI_RLE8, true, kOwnColours},
        {"RLE8, a wider picture", 8, BI_RLE8, true, wide},
        {"RLE4", 4, BI_RLE4, false, pairs},
    };
    test_files::ScratchDir dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HBITMAP bitmap = gdi_test::MakeBitmap(c.picture);
        const HPALETTE palette = c.own_palette ? gdi_test::MakePalette(kOwnPalette) : 0;
        const PackedDib dib = BitmapToDib(bitmap, c.bit_count, c.compression, palette, DIB_RGB_COLORS);
        ASSERT_NE(dib, 0);
        const std::string path = dir.Path("capture.bmp").string();
        ASSERT_EQ(DibToFile(path.c_str(), dib), TRUE);
        const Bytes file = test_files::ReadBytes(path);
        // 54 bytes are the file header and the 40-byte header, which makes the index 30 below
        // valid.
        ASSERT_GE(file.size(), 54u);
        // Byte 30 is 14 + 16, the low byte of biCompression: 1 for RLE8 and 2 for RLE4. Without
        // this check an uncompressed file would decode to the same pixels and the test would say
        // nothing about run-length bits.
        EXPECT_EQ(file[30], c.compression) << "the file holds run-length bits";
        EXPECT_EQ(DecodedByPillow(path), ColoursOf(c.picture));
        GlobalFree(dib);
        DeleteObject(bitmap);
        if (palette != 0) DeleteObject(palette);
    }
}

}  // namespace
