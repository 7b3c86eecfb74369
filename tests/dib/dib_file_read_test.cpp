// Reading DIBs from BMP files, by name and through handles positioned inside larger files.
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

// Each test puts bytes into a scratch file, reads them through DibFromFile or
// DibReadHeaderFromFile and checks the block that comes back. Blocks and file handles a test
// obtains are its own to free and close.
class DibFileReadTest : public PlatformTest {
protected:
    // Returns the path by value, so Write(...).c_str() may be passed straight into a call: the
    // temporary lives until that call returns. A pointer kept for later would dangle.
    std::string Write(const char* name, const Bytes& bytes) {
        const std::string path = dir_.Path(name).string();
        test_files::WriteBytes(path, bytes);
        return path;
    }
    test_files::ScratchDir dir_;
};

// One input file and the block expected from it. The block is header, table and bits joined with
// nothing between them, so a gap copied from the file would show.
struct FileCase {
    const char* what;
    Bytes file;
    Bytes header;  // the 40 bytes expected at the block's start, then any extra header bytes
    Bytes table;   // as RGBQUADs
    Bytes bits;
};

// Works on a copy of info, so the caller's fields stay as the file has them. For 5 x 3 pixels at 8
// bits, a row of 5 bytes is padded to 8, giving 24 for sizeImage, and a clrUsed of 0 becomes 256.
Bytes Normalised(Info info, std::uint32_t sizeImage, std::uint32_t clrUsed) {
    info.sizeImage = sizeImage;
    info.clrUsed = clrUsed;
    return InfoHeader(info);
}

std::vector<FileCase> FileCases() {
    Info plain8{.width = 5, .height = 3, .bitCount = 8};
    Info some8{.width = 5, .height = 3, .bitCount = 8, .clrUsed = 16};
    // These sizes put 20 and 24 further header bytes before what follows, so a reader that looks
    // for the table or bits at a fixed offset of 40 fails.
    Info wide60{.size = 60, .width = 4, .height = 2, .bitCount = 4};
    Info wide64{.size = 64, .width = 4, .height = 2, .bitCount = 24};
    Info rgb{.width = 3, .height = 2, .bitCount = 24};
    // Two rows of 9 bytes padded to 12 make 24, yet both the header and the file have 30. The
    // block must keep all 30 bytes and the stated size.
    Info odd{.width = 3, .height = 2, .bitCount = 24, .sizeImage = 30};
    // Unpacked, 16 x 4 pixels would take 64 bytes; the length of 21 can only come from sizeImage.
    Info rle{.width = 16, .height = 4, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 21, .clrUsed = 2};
    const Bytes triples = Pattern(768, 3);
    Bytes core8 = Image(CoreHeader(5, 3, 8), triples, Pattern(24, 4), true);
    // A core header has no colour counts, so the converted header is expected to give 256 for both
    // clrUsed and clrImportant.
    Info core8Info{.width = 5, .height = 3, .bitCount = 8, .clrImportant = 256};
    Bytes core8Header = Normalised(core8Info, 24, 256);
    // Bytes 24 to 31 are biXPelsPerMeter and biYPelsPerMeter.
    std::fill(core8Header.begin() + 24, core8Header.begin() + 32, 0);  // no densities in a core header
    Info core24Info{.width = 3, .height = 3, .bitCount = 24};
    Bytes core24Header = Normalised(core24Info, 36, 0);
    std::fill(core24Header.begin() + 24, core24Header.begin() + 32, 0);
    return {
        {"no file header", Image(InfoHeader(plain8), Quads(256, 1), Pattern(24, 2), false), Normalised(plain8, 24, 256),
         Quads(256, 1), Pattern(24, 2)},
        {"bfOffBits 0", Image(InfoHeader(plain8), Quads(256, 1), Pattern(24, 2), true, 0, true),
         Normalised(plain8, 24, 256), Quads(256, 1), Pattern(24, 2)},
        {"bfOffBits behind a gap", Image(InfoHeader(plain8), Quads(256, 1), Pattern(24, 2), true, 77),
         Normalised(plain8, 24, 256), Quads(256, 1), Pattern(24, 2)},
        {"16 of 256 colours", Image(InfoHeader(some8), Quads(16, 5), Pattern(24, 6), true), Normalised(some8, 24, 16),
         Quads(16, 5), Pattern(24, 6)},
        {"8-bit core header", core8, core8Header, Widened(triples), Pattern(24, 4)},
        {"24-bit core header",
         Image(CoreHeader(3, 3, 24), {}, Pattern(36, 7), false),
         core24Header,
         {},
         Pattern(36, 7)},
        {"biSize 60", Image(InfoHeader(wide60), Quads(16, 8), Pattern(8, 9), true), Normalised(wide60, 8, 16),
         Quads(16, 8), Pattern(8, 9)},
        {"biSize 64, 24 bits",
         Image(InfoHeader(wide64), {}, Pattern(24, 10), true),
         Normalised(wide64, 24, 0),
         {},
         Pattern(24, 10)},
        {"24 bits", Image(InfoHeader(rgb), {}, Pattern(24, 11), true), Normalised(rgb, 24, 0), {}, Pattern(24, 11)},
        {"biSizeImage disagreeing stays",
         Image(InfoHeader(odd), {}, Pattern(30, 12), true),
         Normalised(odd, 30, 0),
         {},
         Pattern(30, 12)},
        {"RLE8 read like any bits", Image(InfoHeader(rle), Quads(2, 13), Pattern(21, 14), true), Normalised(rle, 21, 2),
         Quads(2, 13), Pattern(21, 14)},
    };
}

// The assertion keeps a null handle from BytesOf, but it returns from this helper only: the
// calling test carries on to its own cleanup.
void ExpectBlock(PackedDib dib, const FileCase& c) {
    ASSERT_NE(dib, 0);
    Bytes expected = c.header;
    Append(expected, c.table);
    Append(expected, c.bits);
    EXPECT_EQ(BytesOf(dib), expected);
}

TEST_F(DibFileReadTest, ReadsEveryFormOfTheLayoutByName) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.what);
        const PackedDib dib = DibFromFile(Write("case.bmp", c.file).c_str());
        ExpectBlock(dib, c);
        GlobalFree(dib);
    }
}

// A bitmap at byte N of a larger file: bfOffBits counts from N, and the handle stays open,
// standing behind the bits.
TEST_F(DibFileReadTest, ReadsThroughAHandleInsideALargerFile) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.what);
        Bytes file = Pattern(333, 99);
        Append(file, c.file);
        // Bytes behind the picture make reading too far visible: the final position must be 333
        // plus the picture's size, with these 50 still unread.
        Append(file, Pattern(50, 98));
        OFSTRUCT info;
        const HFILE handle = OpenFile(Write("larger.bin", file).c_str(), &info, OF_READ);
        ASSERT_NE(handle, HFILE_ERROR);
        ASSERT_EQ(_llseek(handle, 333, SEEK_FROM_START), 333);
        const PackedDib dib = DibFromFile(DibFileFromHandle(handle));
        ExpectBlock(dib, c);
        EXPECT_EQ(_llseek(handle, 0, SEEK_FROM_CURRENT), static_cast<LONG>(333 + c.file.size()));
        EXPECT_EQ(_lclose(handle), 0) << "the handle was left open";
        GlobalFree(dib);
    }
}

TEST_F(DibFileReadTest, HeaderReaderLeavesTheFileAtTheBits) {
    Info plain8{.width = 5, .height = 3, .bitCount = 8};
    const Bytes file = Image(InfoHeader(plain8), Quads(256, 1), Pattern(24, 2), true, 40);
    OFSTRUCT info;
    const HFILE handle = OpenFile(Write("gap.bmp", file).c_str(), &info, OF_READ);
    ASSERT_NE(handle, HFILE_ERROR);
    const PackedDib dib = DibReadHeaderFromFile(handle);
    ASSERT_NE(dib, 0);
    // 40 header bytes and 256 entries of 4 bytes make 1064. The 24 bytes of bits are not part of
    // this block, and the file must stand past the 40-byte gap, ready for reading them.
    EXPECT_EQ(GlobalSize(dib), 1064u) << "header and colour table only";
    EXPECT_EQ(_llseek(handle, 0, SEEK_FROM_CURRENT), 14 + 1064 + 40);
    _lclose(handle);
    GlobalFree(dib);
    // The result of a failed OpenFile may be passed on unchecked: both ways in must answer it with
    // 0.
    EXPECT_EQ(DibReadHeaderFromFile(HFILE_ERROR), 0);
    EXPECT_EQ(DibFromFile(DibFileFromHandle(HFILE_ERROR)), 0);
}

TEST_F(DibFileReadTest, RefusesFilesThatEndInsideTheHeaders) {
    Info wide64{.size = 64, .width = 4, .height = 2, .bitCount = 24};
    // Of the 24 bytes that biSize 64 adds to the standard 40, this file keeps 10.
    const Bytes extraCut = Slice(Image(InfoHeader(wide64), {}, Pattern(24, 1), true), 0, 14 + 40 + 10);
    // The cuts fall just short of a limit, such as 13 of the 14 file header bytes or 39 of the 40
    // info header bytes. The core case is a complete 1 x 1 picture, but its 12 + 4 bytes are fewer
    // than the 40 needed behind the file header, so it is refused too.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"13 bytes", Pattern(13, 1)},
        {"file header only", FileHeader(100, 54)},
        {"info header cut", Slice(Image(InfoHeader(wide64), {}, {}, true), 0, 14 + 39)},
        {"core header followed by fewer than 28 bytes", Image(CoreHeader(1, 1, 24), {}, Pattern(4, 2), true)},
        {"file ends inside the extra header bytes", extraCut},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DibFromFile(Write("short.bmp", c.file).c_str()), 0) << c.what;
    }
    EXPECT_EQ(DibFromFile(dir_.Path("missing.bmp").string().c_str()), 0);
}

// A file that ends inside the colour table or the bits still gives the block; what it lacks is
// zero, whatever memory held before.
TEST_F(DibFileReadTest, FileEndingEarlyLeavesZeros) {
    // Dirty the heap first so that a reader which leaves allocations unfilled would show it.
    for (int i = 0; i < 8; ++i) {
        // The same size as the blocks read below, 1088 bytes, which makes it likely that the heap
        // hands this memory out again.
        const PackedDib dirty = BlockOf(Bytes(1064 + 24, 0xCD));
        GlobalFree(dirty);
    }
    Info plain8{.width = 5, .height = 3, .bitCount = 8};
    const Bytes whole = Image(InfoHeader(plain8), Quads(256, 1), Pattern(24, 2), false);
    const Bytes core = Image(CoreHeader(5, 3, 8), Pattern(768, 3), Pattern(24, 4), false);
    // The cuts leave the header alone, one byte of table, part of the table, the whole table
    // without bits, and 6 of the 24 bytes of bits. Below 40 the file would be refused instead.
    for (const std::size_t cut :
         {std::size_t{40}, std::size_t{41}, std::size_t{500}, std::size_t{1064}, std::size_t{1070}}) {
        SCOPED_TRACE(cut);
        const PackedDib dib = DibFromFile(Write("cut.bmp", Slice(whole, 0, cut)).c_str());
        ASSERT_NE(dib, 0);
        // Even a file cut at 40 gets the full sizes in its header: they follow from the picture's
        // dimensions, not from the bytes that arrived.
        Bytes expected = Normalised(plain8, 24, 256);
        Append(expected, Slice(whole, 40, cut - 40));
        // Pads with zeros to the full block. At cut 500, 460 bytes of table are real and the
        // remaining 628 bytes must be zero.
        expected.resize(1064 + 24, 0);
        EXPECT_EQ(BytesOf(dib), expected);
        GlobalFree(dib);
    }
    // 300 bytes are exactly 100 triples, so no entry is half filled. Widened they take 400 bytes
    // from offset 40; from 440 on, the other 156 entries and all the bits must be zero.
    const PackedDib dib = DibFromFile(Write("core-cut.bmp", Slice(core, 0, 12 + 300)).c_str());
    ASSERT_NE(dib, 0);
    const Bytes block = BytesOf(dib);
    EXPECT_EQ(Slice(block, 40, 400), Widened(Slice(core, 12, 300))) << "the triples that arrived, widened";
    EXPECT_EQ(Slice(block, 440, block.size()), Bytes(block.size() - 440, 0));
    GlobalFree(dib);
}

}  // namespace
