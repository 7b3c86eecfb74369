// The program's compiled resource set and module record, read back through the platform's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "program_module.h"
#include "support/platform_fixture.h"

namespace {

using ByteVector = std::vector<std::uint8_t>;

// Puts the low byte first, so 0x42, 0x4D reads as 0x4D42. `at` throws when the offset is past the
// end, so a short resource fails the test instead of being read beyond its bytes.
std::uint16_t U16(const ByteVector& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}
// The low word comes first as well: E8 02 00 00 reads as 0x02E8, which is 744.
std::uint32_t U32(const ByteVector& bytes, std::size_t at) {
    return U16(bytes, at) | (static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16);
}
// The caller makes sure that four bytes are there, since `at` checks only the first of them.
std::string Tag(const ByteVector& bytes, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&bytes.at(at)), 4);
}

class ProgramResourcesTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        instance_ = platform::CreateInstance(ProgramModule());
        // A fatal failure in SetUp keeps the test body from running, so no test works on a missing
        // instance.
        ASSERT_NE(instance_, 0);
    }
    void TearDown() override {
        // The instance goes before the base fixture is taken down, in the reverse order of SetUp.
        platform::DestroyInstance(instance_);
        PlatformTest::TearDown();
    }

    // Finds, loads and locks a resource, copies its bytes, and gives everything back; empty when
    // the resource is not found.
    ByteVector Read(LPCSTR name, WORD type) {
        const HRSRC info = FindResource(instance_, name, MAKEINTRESOURCE(type));
        if (info == 0) return {};
        const DWORD size = SizeofResource(instance_, info);
        const HGLOBAL loaded = LoadResource(instance_, info);
        EXPECT_NE(loaded, 0);
        const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
        EXPECT_NE(bytes, nullptr);
        ByteVector copy;
        // The bytes are copied while the block is locked, since the pointer need not hold once it
        // is unlocked.
        if (bytes != nullptr) copy.assign(bytes, bytes + size);
        // Both calls report success with 0: GlobalUnlock when the last lock has gone, FreeResource
        // when the resource has been released.
        EXPECT_FALSE(GlobalUnlock(loaded));
        EXPECT_FALSE(FreeResource(loaded));
        return copy;
    }
    ByteVector Read(WORD name, WORD type) { return Read(MAKEINTRESOURCE(name), type); }

    HINSTANCE instance_ = 0;
};

TEST_F(ProgramResourcesTest, TableHoldsTheResourceSetInScriptOrder) {
    struct Expected {
        WORD type;
        WORD id;
        const char* name;
        WORD options;
    };
    // Rows are compared by index, so their order matters. A resource named by a string has
    // identifier 0 and a name; one named by number has a null name.
    const Expected expected[] = {
        {RT_VERSION, 1, nullptr, RES_MOVEABLE | RES_PURE},
        {RT_ICON, 1, nullptr, RES_MOVEABLE | RES_DISCARDABLE},
        {RT_GROUP_ICON, 0, "APPICON", RES_MOVEABLE | RES_PURE | RES_DISCARDABLE},
        {RT_PICTURE, IDR_PICTURE, nullptr, RES_PRELOAD | RES_PURE},
        {RT_SOUND, IDR_SOUND, nullptr, RES_PRELOAD | RES_PURE},
    };
    const auto resources = ProgramModule().resources;
    // Fatal, because the loop indexes `expected` with positions taken from `resources`.
    ASSERT_EQ(resources.size(), std::size(expected));
    for (std::size_t i = 0; i < resources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resources[i].type_id, expected[i].type);
        EXPECT_EQ(resources[i].type_name, nullptr);
        EXPECT_EQ(resources[i].name_id, expected[i].id);
        if (expected[i].name == nullptr) {
            EXPECT_EQ(resources[i].name, nullptr);
        } else {
            EXPECT_STREQ(resources[i].name, expected[i].name);
        }
        EXPECT_EQ(resources[i].options, expected[i].options);
    }
    EXPECT_EQ(Read(1, RT_VERSION).size(), 464u);
    // 744 is a 40-byte header, 16 colours of 4 bytes and 640 bytes of image and mask.
    EXPECT_EQ(Read(1, RT_ICON).size(), 744u);
    EXPECT_EQ(Read(IDR_PICTURE, RT_SOUND).size(), 0u);  // names match within their type only
    EXPECT_EQ(FindResource(instance_, MAKEINTRESOURCE(2), MAKEINTRESOURCE(RT_ICON)), 0);
}

TEST_F(ProgramResourcesTest, IconGroupFoundByNamePointsAtImageOne) {
    // The odd capitals are deliberate: the table holds "APPICON", and names are found without
    // regard to case.
    const ByteVector group = Read("APPIcon", RT_GROUP_ICON);
    // In a resource, a group entry ends in a two-byte image identifier where an icon file has a
    // four-byte offset, so the whole is 6 + 14 = 20 bytes.
    const ByteVector expected = {0,    0,    1,  0, 1, 0,        // reserved, type icon, one image
                                 32,   32,   16, 0, 1, 0, 4, 0,  // 32 x 32, 16 colours, 1 plane, 4 bits
                                 0xE8, 0x02, 0,  0, 1, 0};       // 744 bytes, image 1
    EXPECT_EQ(group, expected);
}

TEST_F(ProgramResourcesTest, IconImageHasItsHeaderAndTheVgaPalette) {
    const ByteVector image = Read(1, RT_ICON);
    ASSERT_EQ(image.size(), 744u);
    EXPECT_EQ(U32(image, 0), 40u);    // biSize
    EXPECT_EQ(U32(image, 4), 32u);    // biWidth
    EXPECT_EQ(U32(image, 8), 64u);    // biHeight: image and mask
    EXPECT_EQ(U16(image, 12), 1);     // biPlanes
    EXPECT_EQ(U16(image, 14), 4);     // biBitCount
    EXPECT_EQ(U32(image, 16), 0u);    // BI_RGB
    // The 4-bit image takes 32 * 32 / 2 = 512 bytes and the 1-bit mask 32 * 32 / 8 = 128, together
    // 640.
    EXPECT_EQ(U32(image, 20), 640u);  // biSizeImage
    for (std::size_t at = 24; at < 40; at += 4) EXPECT_EQ(U32(image, at), 0u) << "header offset " << at;

    // RGBQUADs (blue, green, red, 0) in the usual order.
    constexpr std::array<std::uint32_t, 16> kVga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // The table follows the 40-byte header directly. Read low byte first, a quad becomes
    // 0x00RRGGBB, so 0x800000 is dark red.
    for (std::size_t i = 0; i < kVga.size(); ++i) EXPECT_EQ(U32(image, 40 + 4 * i), kVga[i]) << "colour " << i;
}

TEST_F(ProgramResourcesTest, PictureIsACompleteRle8BmpImage) {
    const ByteVector picture = Read(IDR_PICTURE, RT_PICTURE);
    // 1078 is the 14-byte file header, the 40-byte info header and 256 colours of 4 bytes. It is
    // also where the pixel stream must begin.
    ASSERT_GE(picture.size(), 1078u);
    EXPECT_EQ(U16(picture, 0), 0x4D42);          // "BM"
    EXPECT_EQ(U32(picture, 2), picture.size());  // bfSize
    EXPECT_EQ(U32(picture, 6), 0u);              // reserved
    EXPECT_EQ(U32(picture, 10), 1078u);          // bfOffBits
    EXPECT_EQ(U32(picture, 14), 40u);
    EXPECT_EQ(U32(picture, 18), 192u);
    EXPECT_EQ(U32(picture, 22), 560u);
    EXPECT_EQ(U16(picture, 26), 1);
    EXPECT_EQ(U16(picture, 28), 8);
    EXPECT_EQ(U32(picture, 30), 1u);  // BI_RLE8
    EXPECT_EQ(U32(picture, 46), 256u);
    EXPECT_EQ(U32(picture, 50), 256u);
    for (std::size_t entry = 0; entry < 256; ++entry)
        EXPECT_EQ(picture[54 + 4 * entry + 3], 0) << "rgbReserved " << entry;

    const std::uint32_t imageSize = U32(picture, 34);
    // Fatal, because the trailer loop and the decoder below both rely on the stream lying inside
    // the resource.
    ASSERT_LE(1078u + imageSize, picture.size());
    for (std::size_t at = 1078 + imageSize; at < picture.size(); ++at) EXPECT_EQ(picture[at], 0) << "trailer " << at;

    // Decode the stream: every row 192 pixels closed by end-of-line, then end-of-bitmap as the last two bytes.
    const std::uint8_t* stream = picture.data() + 1078;
    // From here `at` counts from the start of the stream, not of the file, and `x` is the number
    // of pixels the current row has so far.
    std::size_t at = 0;
    int rows = 0;
    int x = 0;
    bool ended = false;
    // Each step needs two bytes. A stream without an end-of-bitmap mark runs out here and leaves
    // `ended` false, which is checked after the loop.
    while (!ended && at + 2 <= imageSize) {
        const std::uint8_t count = stream[at];
        const std::uint8_t code = stream[at + 1];
        at += 2;
        if (count != 0) {
            // A non-zero first byte is a run: 5 followed by 7 stands for five pixels of colour 7.
            // Only the length matters here.
            x += count;
        } else if (code == 0) {
            // A row that stops short could be legal RLE8, but this picture must state all of its
            // 192 pixels.
            ASSERT_EQ(x, 192) << "row " << rows;
            ++rows;
            x = 0;
        } else if (code == 1) {
            ended = true;
        } else {
            // A delta moves the position without giving pixels, so the counting of `x` and `rows`
            // would no longer hold.
            ASSERT_NE(code, 2) << "delta escape in row " << rows;
            // With code 5 the run has five pixel bytes and one of padding, so `at` moves by 6
            // while `x` moves by 5.
            at += code + (code & 1u);  // an absolute run, padded to a word
            x += code;
        }
        ASSERT_LE(x, 192) << "row " << rows;
    }
    EXPECT_TRUE(ended);
    // Reaching the mark is not enough: it must be the last pair, with nothing left over in the
    // stated image size.
    EXPECT_EQ(at, imageSize);
    EXPECT_EQ(rows, 560);
}

TEST_F(ProgramResourcesTest, SoundIsAPcmWaveImageEndingWithItsInfoList) {
    const ByteVector sound = Read(IDR_SOUND, RT_SOUND);
    // 44 is the 12-byte RIFF header, the 24-byte format chunk and the 8-byte header of the data
    // chunk.
    ASSERT_GE(sound.size(), 44u);
    EXPECT_EQ(Tag(sound, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, hence the 8.
    EXPECT_EQ(U32(sound, 4), sound.size() - 8);
    EXPECT_EQ(Tag(sound, 8), "WAVE");
    EXPECT_EQ(Tag(sound, 12), "fmt ");
    EXPECT_EQ(U32(sound, 16), 16u);
    EXPECT_EQ(U16(sound, 20), 1);      // PCM
    EXPECT_EQ(U16(sound, 22), 1);      // mono
    EXPECT_EQ(U32(sound, 24), 8000u);  // samples per second
    EXPECT_EQ(U32(sound, 28), 8000u);  // bytes per second
    EXPECT_EQ(U16(sound, 32), 1);      // block align
    EXPECT_EQ(U16(sound, 34), 8);      // bits per sample
    EXPECT_EQ(Tag(sound, 36), "data");

    // A chunk of odd length is followed by a padding byte its size does not count. With 101 data
    // bytes the list would start at 44 + 101 + 1 = 146.
    const std::size_t list = 44 + U32(sound, 40) + (U32(sound, 40) & 1u);
    // The 20 bytes are the LIST header, the INFO tag and the ISFT header, so the reads below stay
    // inside the resource.
    ASSERT_LE(list + 20, sound.size());
    EXPECT_EQ(Tag(sound, list), "LIST");
    EXPECT_EQ(list + 8 + U32(sound, list + 4), sound.size());
    EXPECT_EQ(Tag(sound, list + 8), "INFO");
    EXPECT_EQ(Tag(sound, list + 12), "ISFT");
    const std::size_t textSize = U32(sound, list + 16);
    // The ISFT text, padded to an even length, must be the last thing in the file.
    EXPECT_EQ(list + 20 + textSize + (textSize & 1u), sound.size());
    EXPECT_EQ(sound.at(list + 20 + textSize - 1), 0) << "the ISFT text is zero-terminated";
}

// One node of a version block read back: key, value and children.
struct VersionNode {
    std::string key;
    ByteVector value;
    std::vector<VersionNode> children;
};

// Reads the node at `at`; depth is at most that of the block under test.
VersionNode ReadNode(const ByteVector& block, std::size_t at, int depth = 0) {
    VersionNode node;
    // The first word is the length of the whole node with its children, counted from the node's
    // own start.
    const std::size_t end = at + U16(block, at);
    const std::size_t valueLength = U16(block, at + 2);
    std::size_t pos = at + 4;
    while (block.at(pos) != 0) node.key += static_cast<char>(block[pos++]);
    // Steps over the zero and rounds up to a multiple of four. The root's 15-letter key starts at
    // 4 and its zero is at 19, so its value starts at 20.
    pos = (pos + 1 + 3) & ~std::size_t{3};
    // The value is cut at the end of the block, so a wrong length gives a short value and not
    // iterators out of range.
    const std::size_t valueEnd = std::min(pos + valueLength, block.size());
    node.value.assign(block.begin() + static_cast<std::ptrdiff_t>(std::min(pos, valueEnd)),
                      block.begin() + static_cast<std::ptrdiff_t>(valueEnd));
    pos = (pos + valueLength + 3) & ~std::size_t{3};
    // A zero length would never move `pos`, and the depth limit stops a damaged block from
    // recursing on. The strings lie at depth 3, below root, StringFileInfo and table.
    while (depth < 4 && pos < end && U16(block, pos) != 0) {
        node.children.push_back(ReadNode(block, pos, depth + 1));
        // A child's length leaves out the padding after it: one of 21 bytes at offset 0 would put
        // its sibling at 24.
        pos = (pos + U16(block, pos) + 3) & ~std::size_t{3};
    }
    return node;
}

std::string Text(const ByteVector& value) {
    // The marker matches none of the expected texts, so a missing zero fails the comparison and
    // names the cause.
    if (value.empty() || value.back() != 0) return "<not zero-terminated>";
    return std::string(value.begin(), value.end() - 1);
}

TEST_F(ProgramResourcesTest, VersionBlockHoldsTheFixedPartAndStrings) {
    const ByteVector block = Read(1, RT_VERSION);
    ASSERT_EQ(block.size(), 464u);
    const VersionNode root = ReadNode(block, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52u);
    const std::uint32_t fixed[] = {0xFEEF04BD, 0x00010000, 0x00010000, 0x00000001, 0x00010001, 0x00000001, 0x3F,
                                   0x2,        0x00010001, 1,          0,          0,          0};
    for (std::size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(U32(root.value, 4 * i), fixed[i]) << "field " << i;

    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].key, "StringFileInfo");
    ASSERT_EQ(root.children[0].children.size(), 1u);
    const VersionNode& table = root.children[0].children[0];
    // The key is language 0x0409 followed by code page 0x04E4, which is 1252, in hexadecimal. The
    // Translation value below holds the same pair as two words, low byte first.
    EXPECT_EQ(table.key, "040904E4");
    const char* const keys[] = {"CompanyName",  "FileDescription", "FileVersion",
                                "InternalName", "LegalCopyright",  "OriginalFilename",
                                "ProductName",  "ProductVersion",  "Email"};
    ASSERT_EQ(table.children.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(table.children[i].key, keys[i]);
        // A size of 1 would be the closing zero alone, so this asks for some text even in the
        // strings whose wording is not compared.
        EXPECT_GT(table.children[i].value.size(), 1u) << keys[i];
    }
    EXPECT_EQ(Text(table.children[1].value), "ORX-5721 startup message");
    EXPECT_EQ(Text(table.children[2].value), "1.0.0.2");
    EXPECT_EQ(Text(table.children[3].value), "ORX-5721 16");
    EXPECT_EQ(Text(table.children[5].value), "ORX_5721.EXE");
    EXPECT_EQ(Text(table.children[6].value), "ORX-5721 startup");
    EXPECT_EQ(Text(table.children[7].value), "1.1");
    const std::string email = Text(table.children[8].value);
    EXPECT_NE(email.find('@'), std::string::npos);
    EXPECT_TRUE(email.ends_with(".invalid")) << email;

    const VersionNode& varInfo = root.children[1];
    EXPECT_EQ(varInfo.key, "VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(varInfo.children[0].key, "Translation");
    EXPECT_EQ(varInfo.children[0].value, (ByteVector{0x09, 0x04, 0xE4, 0x04}));
}

TEST_F(ProgramResourcesTest, ModuleRecordCarriesTheDefinition) {
    const platform::ModuleRecord* module = platform::ModuleOf(instance_);
    // Compares addresses: the instance must refer to the program's own record and not to a copy.
    ASSERT_EQ(module, &ProgramModule());
    EXPECT_STREQ(module->name, "orx_5721");
    EXPECT_STREQ(module->description, "orx_5721.exe");
    // The major version is in the high byte and the minor in the low one, so 0x030A is 3.10.
    EXPECT_EQ(module->windows_version, 0x030A);
    EXPECT_EQ(module->heap_size, 1024);
    EXPECT_EQ(module->stack_size, 8192);
    EXPECT_TRUE(module->data_per_instance);
    ASSERT_EQ(module->exports.size(), 2u);
    EXPECT_STREQ(module->exports[0].name, "WINDOWPROC");
    EXPECT_EQ(module->exports[0].ordinal, 1);
    EXPECT_STREQ(module->exports[1].name, "BGWINDOWPROC");
    EXPECT_EQ(module->exports[1].ordinal, 2);
}

}  // namespace
