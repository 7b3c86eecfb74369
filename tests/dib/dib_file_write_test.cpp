// Writing DIBs to BMP files: the file bytes, handles inside larger files, short writes and
// round trips through the reader.
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

// The tests build a block in memory, write it with DibToFile by name or by handle, and compare the
// raw file bytes or what the reader makes of them. The scratch directory holds every output except
// those sent to /dev/full.
class DibFileWriteTest : public PlatformTest {
protected:
    std::string PathOf(const char* name) const { return dir_.Path(name).string(); }
    test_files::ScratchDir dir_;
};

// Nothing here checks the byte counts against info, so the caller must make them agree, or
// disagree on purpose. The table and bits use different patterns, so a writer that mixes them up
// is noticed.
Bytes Block(const Info& info, std::size_t tableBytes, std::size_t bitsBytes) {
    Bytes block = InfoHeader(info);
    Append(block, Pattern(tableBytes, 1));
    Append(block, Pattern(bitsBytes, 2));
    return block;
}

// Reads a little-endian value at any alignment. The top byte is converted before its shift because
// a value of 0x80 or more shifted by 24 would not fit an int. The caller must make sure that at +
// 3 lies inside bytes.
std::uint32_t Field32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(DibFileWriteTest, FileHeaderFromTheBlock) {
    const struct {
        const char* what;
        Bytes block;
        // The 14 bytes of file header plus the whole block: for the 1-bit case 14 + 40 + 8 + 32 =
        // 94.
        std::uint32_t bfSize;
        // The same sum without the bits, 62 in the 1-bit case. It has to use biSize rather than
        // 40, which the 64-byte header shows: 14 + 64 + 64 = 142.
        std::uint32_t bfOffBits;
    } cases[] = {
        {"24 bits, 3 x 2", Block({.width = 3, .height = 2, .bitCount = 24, .sizeImage = 24}, 0, 24), 78, 54},
        {"1 bit, 8 x 8", Block({.width = 8, .height = 8, .bitCount = 1, .sizeImage = 32, .clrUsed = 2}, 8, 32), 94, 62},
        {"8 bits, 100 x 50",
         Block({.width = 100, .height = 50, .bitCount = 8, .sizeImage = 5000, .clrUsed = 256}, 1024, 5000), 6078, 1078},
        {"biSize 64", Block({.size = 64, .width = 4, .height = 2, .bitCount = 4, .sizeImage = 8, .clrUsed = 16}, 64, 8),
         14 + 64 + 64 + 8, 14 + 64 + 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PackedDib dib = BlockOf(c.block);
        const std::string path = PathOf("out.bmp");
        // Longer than any of the outputs, the largest being 6078 bytes, so old bytes left behind
        // the new ones would show in the comparison.
        test_files::WriteBytes(path, Bytes(10000, 0x55));  // an existing file is replaced
        EXPECT_EQ(DibToFile(path.c_str(), dib), TRUE);
        Bytes expected = FileHeader(c.bfSize, c.bfOffBits);
        Append(expected, c.block);
        EXPECT_EQ(test_files::ReadBytes(path), expected);
        EXPECT_EQ(BytesOf(dib), c.block) << "the block is not changed";
        GlobalFree(dib);
    }
}

TEST_F(DibFileWriteTest, NullBlockLeavesAnExistingFileAlone) {
    const std::string path = PathOf("keep.bmp");
    test_files::WriteBytes(path, Bytes(10, 0x77));
    EXPECT_EQ(DibToFile(path.c_str(), 0), FALSE);
    EXPECT_EQ(test_files::ReadBytes(path), Bytes(10, 0x77));
    // Unchanged bytes alone would not rule out that the file was opened, so the count is checked
    // as well.
    EXPECT_EQ(platform::testing::CallCount(platform::testing::Call::OpenFile), 0u);
}

// A block whose header describes more than the block holds, or lies outside the limits, is
// refused before the file is touched.
TEST_F(DibFileWriteTest, RefusesBlocksItCannotWriteWhole) {
    const std::string path = PathOf("keep.bmp");
    test_files::WriteBytes(path, Bytes(10, 0x77));
    // 40 + 1024 + 64 = 1128 bytes. The lengths tried below leave no header, a header one byte
    // short, a header without its table, and everything but the last byte of the bits.
    const Bytes full = Block({.width = 8, .height = 8, .bitCount = 8, .sizeImage = 64, .clrUsed = 256}, 1024, 64);
    for (const std::size_t length : {std::size_t{0}, std::size_t{39}, std::size_t{40}, full.size() - 1}) {
        const PackedDib dib = BlockOf(Slice(full, 0, length));
        EXPECT_EQ(DibToFile(path.c_str(), dib), FALSE) << length;
        GlobalFree(dib);
    }
    // Two entries present, but a bfOffBits from the whole biClrUsed would point far behind them.
    const PackedDib upperBits =
        BlockOf(Block({.width = 8, .height = 8, .bitCount = 1, .sizeImage = 32, .clrUsed = 0x10002}, 8, 32));
    // The low 16 bits of 0x10002 are 2, which matches the 8 bytes of table present. Taken whole,
    // 65538 entries would put bfOffBits at 14 + 40 + 262152 = 262206, while the block has only 80
    // bytes.
    EXPECT_EQ(DibToFile(path.c_str(), upperBits), FALSE);
    GlobalFree(upperBits);
    // One check after all the refusals is enough, as no step in between restores the file.
    EXPECT_EQ(test_files::ReadBytes(path), Bytes(10, 0x77));
}

TEST_F(DibFileWriteTest, WritesThroughAHandleInsideALargerFile) {
    const Bytes block = Block({.width = 8, .height = 8, .bitCount = 1, .sizeImage = 32, .clrUsed = 2}, 8, 32);
    const PackedDib dib = BlockOf(block);
    const std::string path = PathOf("larger.bin");
    test_files::WriteBytes(path, Pattern(200, 9));
    OFSTRUCT info;
    const HFILE handle = OpenFile(path.c_str(), &info, OF_READWRITE);
    ASSERT_NE(handle, HFILE_ERROR);
    ASSERT_EQ(_llseek(handle, 120, SEEK_FROM_START), 120);
    EXPECT_EQ(DibToFile(DibFileFromHandle(handle), dib), TRUE);
    EXPECT_EQ(_llseek(handle, 0, SEEK_FROM_CURRENT), 120 + 94) << "left open, behind what was written";

    // The write left the handle at 214, so it must go back to the start of the bitmap before
    // reading.
    ASSERT_EQ(_llseek(handle, 120, SEEK_FROM_START), 120);
    const PackedDib back = DibFromFile(DibFileFromHandle(handle));
    // The stored offset is 62, not 182: the same bytes would be valid at any place in a larger
    // file.
    EXPECT_EQ(BytesOf(back), block) << "bfOffBits counts from the handle's position";
    EXPECT_EQ(_lclose(handle), 0);

    Bytes expected = Pattern(200, 9);
    // The 94 bytes written from 120 reach 214, past the old end at 200, so nothing of the old tail
    // remains to be expected.
    expected.resize(120);
    Append(expected, FileHeader(94, 62));
    Append(expected, block);
    EXPECT_EQ(test_files::ReadBytes(path), expected);
    GlobalFree(back);
    GlobalFree(dib);
}

TEST_F(DibFileWriteTest, ShortWriteIsAFailure) {
    const Bytes block =
        Block({.width = 100, .height = 50, .bitCount = 8, .sizeImage = 5000, .clrUsed = 256}, 1024, 5000);
    const PackedDib dib = BlockOf(block);
    // On Linux this device opens normally and fails writes for lack of space, so the failure comes
    // from writing and not from opening.
    EXPECT_EQ(DibToFile("/dev/full", dib), FALSE);

    OFSTRUCT info;
    const HFILE handle = OpenFile("/dev/full", &info, OF_WRITE);
    ASSERT_NE(handle, HFILE_ERROR);
    EXPECT_EQ(DibToFile(DibFileFromHandle(handle), dib), FALSE);
    EXPECT_EQ(_lclose(handle), 0) << "a handle passed in stays open";
    EXPECT_EQ(DibToFile(DibFileFromHandle(HFILE_ERROR), dib), FALSE);
    // Here the opening itself fails, since the directory does not exist.
    EXPECT_EQ(DibToFile(dir_.Path("no/such/dir.bmp").string().c_str(), dib), FALSE);
    GlobalFree(dib);
}

// A blank DIB (biSizeImage 0) is written with its image size of bits; the header goes out as
// it stands in the block.
TEST_F(DibFileWriteTest, BlankBlockIsWrittenWhole) {
    const PackedDib dib = DibCreateBlank(8, 100, 50);
    ASSERT_NE(dib, 0);
    const std::string path = PathOf("blank.bmp");
    EXPECT_EQ(DibToFile(path.c_str(), dib), TRUE);
    const Bytes file = test_files::ReadBytes(path);
    // 40 + 1024 + 100 x 50 = 6064 bytes of block. With biSizeImage 0 the length of the bits has to
    // come from the dimensions; a writer trusting the field would stop after the table.
    ASSERT_EQ(file.size(), 14u + 6064u);
    EXPECT_EQ(Field32(file, 2), 14u + 6064u) << "bfSize";
    EXPECT_EQ(Field32(file, 10), 1078u) << "bfOffBits";
    // biSizeImage lies 20 bytes into the info header, which itself starts behind the 14-byte file
    // header.
    EXPECT_EQ(Field32(file, 14 + 20), 0u) << "biSizeImage as in the block";
    EXPECT_EQ(Slice(file, 14, 6064), BytesOf(dib));
    GlobalFree(dib);
}

TEST_F(DibFileWriteTest, RoundTripKeepsHeaderTableAndBits) {
    // 16 triples make the 48 bytes of table. Three bytes per row are padded to 4, so three rows
    // give 12 bytes of bits.
    Bytes core = Image(CoreHeader(5, 3, 4), Pattern(48, 1), Pattern(12, 2), true);
    Bytes wide = Image(InfoHeader({.size = 64, .width = 5, .height = 3, .bitCount = 8, .clrUsed = 20}), Pattern(80, 3),
                       Pattern(24, 4), true);
    Bytes rle = Image(
        InfoHeader({.width = 16, .height = 4, .bitCount = 8, .compression = BI_RLE8, .sizeImage = 21, .clrUsed = 256}),
        Pattern(1024, 5), Pattern(21, 6), true);
    Bytes rgb = Image(InfoHeader({.width = 7, .height = 3, .bitCount = 24}), {}, Pattern(72, 7), false);
    Bytes info =
        Image(InfoHeader({.width = 9, .height = 2, .bitCount = 1}), Pattern(8, 8), Pattern(8, 9), true, 0, true);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"core converted", core}, {"extra header bytes", wide}, {"RLE8", rle}, {"24 bits", rgb}, {"info", info}};
    const std::string source = PathOf("source.bmp");
    const std::string copy = PathOf("copy.bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_files::WriteBytes(source, c.file);
        const PackedDib read = DibFromFile(source.c_str());
        ASSERT_NE(read, 0);
        ASSERT_EQ(DibToFile(copy.c_str(), read), TRUE);
        const PackedDib again = DibFromFile(copy.c_str());
        // Compares blocks rather than files, because the first reading may already change the
        // form: the core file comes back with a 40-byte header and 4-byte entries, so its copy
        // differs from the source.
        EXPECT_EQ(BytesOf(again), BytesOf(read));
        GlobalFree(again);
        GlobalFree(read);
    }

    const PackedDib blank = DibCreateBlank(4, 10, 10);
    ASSERT_EQ(DibToFile(copy.c_str(), blank), TRUE);
    const PackedDib again = DibFromFile(copy.c_str());
    Bytes expected = BytesOf(blank);
    // 80 fits the lowest byte of the field, and the other three are already 0. No other byte may
    // differ, so the blank header must already hold the colour count that reading gives.
    expected[20] = 80;  // biSizeImage, filled in on reading: stride 8 x 10 rows
    EXPECT_EQ(BytesOf(again), expected);
    GlobalFree(again);
    GlobalFree(blank);
}

}  // namespace
