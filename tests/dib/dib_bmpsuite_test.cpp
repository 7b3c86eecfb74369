// The public BMP suite: in-scope files, and those of 16 and 32 bits and top-down rows, read into
// blocks that agree with an independent plain parse of the file, and bad files refused or read
// without a step outside a block or the file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/bmpsuite_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;

// Checks DibFromFile against PlainBlock, a second reader that builds the expected block from the
// file's bytes without calling any DIB operation. The first test takes its names from the suite's
// index and from kWiderKinds, and there every file must be read. The second walks the b/
// directory, where a refusal is also accepted, but a block that is returned must still match. U32,
// U16 and FileRange give zeros past the end of the file, so truncated files have an expected block
// too.
class DibBmpSuiteTest : public BmpSuiteTest {};

std::uint32_t U32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The lowest byte comes first, and a byte past the end counts as 0: a file ending in 12, 1
    // read at its last two bytes gives 12 + 256 = 268.
    for (std::size_t i = 0; i < 4; ++i) value |= (at + i < bytes.size() ? std::uint32_t{bytes[at + i]} : 0u) << (8 * i);
    return value;
}
std::uint16_t U16(const Bytes& bytes, std::size_t at) { return static_cast<std::uint16_t>(U32(bytes, at) & 0xFFFF); }

// bytes [from, from + count) of the file, zero where the file has ended.
Bytes FileRange(const Bytes& file, std::size_t from, std::size_t count) {
    Bytes out = Slice(file, from, count);
    // The result has exactly count bytes even when the file is cut short, which keeps the later
    // offsets into headers and tables valid.
    out.resize(count, 0);
    return out;
}

// The block that a plain reading of a BMP file gives.
Bytes PlainBlock(const Bytes& file) {
    // The file must hold at least two bytes. Without the BM mark the info header is taken to start
    // at offset 0 and the place of the bits is unknown.
    const bool hasFileHeader = file[0] == 'B' && file[1] == 'M';
    const std::size_t start = hasFileHeader ? 14 : 0;
    const std::uint32_t offBits = hasFileHeader ? U32(file, 10) : 0;
    // A header size of 12 marks the core header, with 16-bit dimensions and three-byte colours.
    const bool core = U32(file, start) == 12;
    Bytes header;
    Bytes table;
    std::size_t tableEnd = 0;
    if (core) {
        const std::uint16_t width = U16(file, start + 4), height = U16(file, start + 6);
        const std::uint16_t bits = U16(file, start + 10);
        const std::uint32_t colors = bits <= 8 ? 1u << bits : 0u;
        // Rows are rounded up to 32 bits: 9 pixels of 4 bits are 36 bits, so the stride is 8
        // bytes.
        const std::uint32_t stride = (width * bits + 31u) / 32u * 4u;
        // The expected block carries a 40-byte header in place of the core one, with the image
        // size and colour counts filled in.
        header = InfoHeader({.width = static_cast<std::int16_t>(width),
                             .height = static_cast<std::int16_t>(height),
                             .planes = U16(file, start + 8),
                             .bitCount = bits,
                             .sizeImage = stride * height,
                             .clrUsed = colors,
                             .clrImportant = colors});
        std::fill(header.begin() + 24, header.begin() + 32, 0);
        const Bytes triples = FileRange(file, start + 12, 3 * colors);
        for (std::size_t i = 0; i < colors; ++i)
            table.insert(table.end(), {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0});
        // Measured in the file, where an entry takes 3 bytes, not in the widened table: 256
        // colours behind a file header end at 14 + 12 + 768 = 794.
        tableEnd = start + 12 + 3 * colors;
    } else {
        const std::uint32_t size = U32(file, start);
        // Longer headers are kept whole, so the fields past the first 40 bytes are compared as
        // well.
        header = FileRange(file, start, size);
        const std::uint32_t width = U32(file, start + 4);
        const auto storedHeight = static_cast<std::int32_t>(U32(file, start + 8));
        // A negative height means top-down rows. Only the size calculation uses the magnitude; the
        // header bytes keep the sign.
        const auto height = static_cast<std::uint32_t>(storedHeight < 0 ? -storedHeight : storedHeight);
        const std::uint16_t bits = U16(file, start + 14);
        const std::uint32_t compression = U32(file, start + 16);
        std::uint32_t colors = U32(file, start + 32);
        // Zero stands for a full table up to 8 bits and for no table above that. A nonzero count
        // is kept at any depth.
        if (colors == 0) colors = bits <= 8 ? 1u << bits : 0u;
        std::uint32_t sizeImage = U32(file, start + 20);
        if (sizeImage == 0) sizeImage = (width * bits + 31u) / 32u * 4u * height;
        // Bit-field masks behind a header too short to hold them come first.
        std::size_t masks = 0;
        if (bits == 16 || bits == 32) {
            // Three masks of 4 bytes fit inside a header of 40 + 12 = 52 bytes or more.
            // Compression 6 adds an alpha mask, hence 56 and 16 bytes.
            if (compression == 3 && size < 52) masks = 12;
            if (compression == 6 && size < 56) masks = 16;
        }
        Append(header, FileRange(file, start + size, masks));
        // The block must state the derived image size and colour count even where the file stored
        // 0, so both are written back, low byte first.
        for (std::size_t i = 0; i < 4; ++i) {
            header[20 + i] = static_cast<std::uint8_t>(sizeImage >> (8 * i));
            header[32 + i] = static_cast<std::uint8_t>(colors >> (8 * i));
        }
        table = FileRange(file, start + size + masks, 4 * colors);
        tableEnd = start + size + masks + 4 * colors;
    }
    Bytes block = header;
    Append(block, table);
    // Bits are taken from the stated offset, which drops any gap after the table; an offset of 0
    // means they follow the table directly. Their length is the image size now in the header.
    Append(block, FileRange(file, offBits != 0 ? offBits : tableEnd, U32(header, 20)));
    return block;
}

std::vector<std::string> InScopeFiles(const std::filesystem::path& suite) {
    std::ifstream index(suite / "index.tsv");
    std::vector<std::string> files;
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line)) {
        std::vector<std::string> columns;
        std::stringstream row(line);
        for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
        const bool good = columns[0].starts_with("g/") || columns[0].starts_with("q/");
        // Column 16 holds the scope. The size check comes first so that a shorter row is skipped
        // instead of read past its end.
        if (good && columns.size() > 16 && columns[16] == "in-scope") files.push_back(columns[0]);
    }
    return files;
}

// The files of 16 and 32 bits and top-down rows, which the suite's index leaves out of scope.
constexpr const char* kWiderKinds[] = {
    "g/pal8topdown.bmp",   "g/rgb16-565.bmp",      "g/rgb16-565pal.bmp",   "g/rgb16.bmp",        "g/rgb16bfdef.bmp",
    "g/rgb32.bmp",         "g/rgb32bf.bmp",        "g/rgb32bfdef.bmp",     "q/rgb16-231.bmp",    "q/rgb16-3103.bmp",
    "q/rgb16faketrns.bmp", "q/rgba16-1924.bmp",    "q/rgba16-4444.bmp",    "q/rgba16-5551.bmp",  "q/rgb32-111110.bmp",
    "q/rgb32-7187.bmp",    "q/rgb32-xbgr.bmp",     "q/rgb32fakealpha.bmp", "q/rgb32h52.bmp",     "q/rgba32-1.bmp",
    "q/rgba32-2.bmp",      "q/rgba32-1010102.bmp", "q/rgba32-61754.bmp",   "q/rgba32-81284.bmp", "q/rgba32abf.bmp",
    "q/rgba32h56.bmp",
};

TEST_F(DibBmpSuiteTest, InScopeFilesAgreeWithAPlainReading) {
    std::vector<std::string> files = InScopeFiles(suite_);
    EXPECT_EQ(files.size(), 35u) << "19 in g/ and 16 in q/";
    // Added after the count check, so 35 covers the index's files alone.
    files.insert(files.end(), std::begin(kWiderKinds), std::end(kWiderKinds));
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = suite_ / name;
        const PackedDib dib = DibFromFile(path.string().c_str());
        ASSERT_NE(dib, 0);
        EXPECT_EQ(BytesOf(dib), PlainBlock(test_files::ReadBytes(path)));
        GlobalFree(dib);
    }
}

TEST_F(DibBmpSuiteTest, BadFilesAreRefusedOrReadWithinBounds) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(suite_ / "b")) files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the printed list the same from run to run.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files.size(), 20u);
    for (const std::filesystem::path& path : files) {
        const PackedDib dib = DibFromFile(path.string().c_str());
        // Whether a bad file is read or refused is printed, not asserted.
        std::cout << "b/" << path.filename().string() << ": " << (dib != 0 ? "read" : "refused") << "\n";
        if (dib == 0) continue;
        const Bytes plain = PlainBlock(test_files::ReadBytes(path));
        EXPECT_EQ(GlobalSize(dib), plain.size()) << path;
        const Bytes block = BytesOf(dib);
        // Giving both ends to mismatch keeps the search within the shorter block when the sizes
        // differ.
        EXPECT_EQ(block, plain) << path << " first differs at "
                                << std::mismatch(block.begin(), block.end(), plain.begin(), plain.end()).first -
                                       block.begin();
        GlobalFree(dib);
    }
}

}  // namespace
