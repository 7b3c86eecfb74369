// The resource compiler on small inline scripts: each statement kind, the version block's bytes,
// icon groups, and errors with their line numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "rc_compiler.h"
#include "rc_test_bytes.h"
#include "support/test_files.h"

using rc_test::Bytes;

namespace {

using ByteVector = std::vector<std::uint8_t>;

// Compiles small scripts held in the tests and compares the resulting resources, down to their
// bytes, with images spelled out by hand. ScriptTest owns a scratch directory, into which a test
// first writes the data, headers and icons that its script names; Compile then resolves them
// there. MakeIco turns IcoImage values into a whole icon file, so that each picture's size and
// content are known in advance. Faulty scripts share one parameterised test, which checks the line
// and wording of the CompileError.
struct IcoImage {
    std::uint8_t width, height, colours;
    std::uint16_t planes, bit_count;
    ByteVector bytes;
};

// An .ico file: the directory, then the images in order.
ByteVector MakeIco(const std::vector<IcoImage>& images) {
    Bytes file;
    // The header is a reserved word, the type 1 for icons, and the number of images.
    file.U16(0).U16(1).U16(static_cast<std::uint16_t>(images.size()));
    // The images start after the 6-byte header and one 16-byte directory entry per image. With two
    // images the first lies at 6 + 32 = 38; if it has 40 bytes, the second lies at 78.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const IcoImage& image : images) {
        file.U8(image.width).U8(image.height).U8(image.colours).U8(0).U16(image.planes).U16(image.bit_count);
        file.U32(static_cast<std::uint32_t>(image.bytes.size())).U32(offset);
        offset += static_cast<std::uint32_t>(image.bytes.size());
    }
    // The images must follow in directory order, because the offsets were added up in that order.
    for (const IcoImage& image : images) file.Append(image.bytes);
    return file;
}

class ScriptTest : public ::testing::Test {
protected:
    // The script is passed as text and test.rc itself is never written. Its path matters for its
    // directory, where the files named in the script are found.
    std::vector<rc::Resource> Compile(const std::string& script) {
        return rc::CompileScript(script, dir_.Path("test.rc"));
    }
    void Write(const std::string& name, const ByteVector& bytes) { test_files::WriteBytes(dir_.Path(name), bytes); }
    // Writes exactly the characters of the text, with no terminating zero and no newline
    // translation.
    void WriteText(const std::string& name, const std::string& text) {
        Write(name, ByteVector(text.begin(), text.end()));
    }

    test_files::ScratchDir dir_;
};

// A resource type or name is either a number or a string. The unused half stays 0 or empty, so a
// comparison also proves that the compiler chose the right form.
rc::ResourceName Id(std::uint16_t id) { return {id, ""}; }
rc::ResourceName Named(const std::string& name) { return {0, name}; }

TEST_F(ScriptTest, UserResourcesTakeTheFileBytesNamesAndOptions) {
    // The zero and the 255 show that the file is copied as binary data, neither cut at a zero nor
    // converted.
    const ByteVector data = {1, 2, 0, 255};
    Write("data.bin", data);
    // A header shared with C++ code: only its number definitions matter to the script. 0x1F4u is
    // 500, so the suffix must be accepted, and the lone quote character in the last line must not
    // open a string.
    WriteText("ids.h",
              "#pragma once\n"
              "/* a header comment with #define HIDDEN 1 inside */\n"
              "#define IDR_DATA 101 // trailing comment\n"
              "#define RT_DATA 0x1F4u\n"
              "#ifdef SOMETHING\n"
              "#define GUARD\n"
              "constexpr float kRatio = 0.34f;  // C++ that is no script is passed over\n"
              "constexpr char kQuote = '\"';\n");
    const auto resources = Compile(
        "#include \"ids.h\"\n"
        "#define LOCAL_TYPE 600\n"
        "IDR_DATA RT_DATA PRELOAD FIXED PURE \"data.bin\"\n"
        "7 LOCAL_TYPE \"data.bin\"  // defaults: moveable, pure\n"
        "MyData 700 IMPURE DISCARDABLE LOADONCALL \"data.bin\"\n"
        "/* several\n lines */ 8 LOCAL_TYPE FIXED MOVEABLE PRELOAD LOADONCALL \"data.bin\"\n");

    ASSERT_EQ(resources.size(), 4u);
    EXPECT_EQ(resources[0].type, Id(500));
    EXPECT_EQ(resources[0].name, Id(101));
    // FIXED takes away the default moveable flag and PRELOAD adds its own; PURE repeats a default.
    EXPECT_EQ(resources[0].options, RES_PRELOAD | RES_PURE);
    EXPECT_EQ(resources[0].bytes, data);
    EXPECT_EQ(resources[1].type, Id(600));
    EXPECT_EQ(resources[1].name, Id(7));
    EXPECT_EQ(resources[1].options, RES_MOVEABLE | RES_PURE);
    EXPECT_EQ(resources[2].name, Named("MYDATA"));  // a word that is no symbol names by string, upper-cased
    // IMPURE takes away the default pure flag, DISCARDABLE adds its own, and LOADONCALL leaves
    // preload unset.
    EXPECT_EQ(resources[2].options, RES_MOVEABLE | RES_DISCARDABLE);
    EXPECT_EQ(resources[3].name, Id(8));
    EXPECT_EQ(resources[3].options, RES_MOVEABLE | RES_PURE);  // later options win
}

TEST_F(ScriptTest, SymbolsFromAnIncludeThatIsNotTakenAreUndefined) {
    // SHOWN follows the comment, so its value proves that reading resumes once the comment ends.
    WriteText("ids.h", "/*\n#define HIDDEN 5\n*/\n#define SHOWN 5\n");
    Write("data.bin", {1});
    // HIDDEN sits in a comment, so as a name it is a word, not the number 5.
    const auto resources = Compile("#include \"ids.h\"\nHIDDEN SHOWN \"data.bin\"\n");
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].name, Named("HIDDEN"));
    EXPECT_EQ(resources[0].type, Id(5));
}

TEST_F(ScriptTest, IconGivesOneImageResourcePerImageAndAGroup) {
    // The two images differ in length and in fill, so a swapped image or a wrong size in the group
    // shows up.
    const ByteVector small(40, 0x11);
    const ByteVector large(70, 0x22);
    Write("two.ico", MakeIco({{16, 16, 16, 1, 4, small}, {32, 32, 0, 1, 8, large}}));
    Write("one.ico", MakeIco({{48, 24, 2, 1, 1, ByteVector{7, 7, 7}}}));

    const auto resources = Compile("AppIcon ICON \"two.ico\"\n5 ICON PRELOAD \"one.ico\"\n");

    // Two images and their group, then one image and its group.
    ASSERT_EQ(resources.size(), 5u);
    // A group starts with the same three words as the icon file. Each entry also matches the
    // file's up to the image size, but then ends with a 16-bit resource number in place of the
    // 32-bit file offset. That makes 14 bytes an entry and 6 + 2 * 14 = 34 bytes here, with the
    // entries pointing at images 1 and 2.
    const ByteVector firstGroup = Bytes()
                                      .U16(0)
                                      .U16(1)
                                      .U16(2)
                                      .U8(16)
                                      .U8(16)
                                      .U8(16)
                                      .U8(0)
                                      .U16(1)
                                      .U16(4)
                                      .U32(40)
                                      .U16(1)
                                      .U8(32)
                                      .U8(32)
                                      .U8(0)
                                      .U8(0)
                                      .U16(1)
                                      .U16(8)
                                      .U32(70)
                                      .U16(2);
    EXPECT_EQ(resources[0].type, Id(RT_ICON));
    EXPECT_EQ(resources[0].name, Id(1));
    // Images are moveable and discardable but not pure; the group below has all three flags.
    EXPECT_EQ(resources[0].options, RES_MOVEABLE | RES_DISCARDABLE);
    EXPECT_EQ(resources[0].bytes, small);
    EXPECT_EQ(resources[1].name, Id(2));
    EXPECT_EQ(resources[1].bytes, large);
    EXPECT_EQ(resources[2].type, Id(RT_GROUP_ICON));
    EXPECT_EQ(resources[2].name, Named("APPICON"));
    EXPECT_EQ(resources[2].options, RES_MOVEABLE | RES_PURE | RES_DISCARDABLE);
    EXPECT_EQ(resources[2].bytes, firstGroup);

    // The second icon's image continues the numbering, and its group points at it.
    EXPECT_EQ(resources[3].name, Id(3));
    // PRELOAD in the statement reaches the group alone, and the image keeps its usual options.
    EXPECT_EQ(resources[3].options, RES_MOVEABLE | RES_DISCARDABLE);
    // The number from the script names the group. Images have a type and a numbering of their own,
    // so the two cannot collide.
    EXPECT_EQ(resources[4].name, Id(5));
    EXPECT_EQ(resources[4].options, RES_PRELOAD | RES_MOVEABLE | RES_PURE | RES_DISCARDABLE);
    EXPECT_EQ(resources[4].bytes,
              ByteVector(Bytes().U16(0).U16(1).U16(1).U8(48).U8(24).U8(2).U8(0).U16(1).U16(1).U32(3).U16(3)));
}

TEST_F(ScriptTest, VersionInfoBytesFollowTheNodeLayout) {
    // The script mixes braces with BEGIN and END, which mean the same. The version parts are
    // packed in pairs, so 1,2,3,4 becomes 0x00010002 and 0x00030004, and the parts missing from
    // 5,6 count as 0. The flags are combined with |: debug (1) and patched (4) give 5.
    const auto resources = Compile(
        "2 VERSIONINFO\n"
        "FILEVERSION 1,2,3,4\n"
        "PRODUCTVERSION 5,6\n"
        "FILEFLAGSMASK 0x3F\n"
        "FILEFLAGS VS_FF_DEBUG | VS_FF_PATCHED\n"
        "FILEOS VOS_DOS | VOS__WINDOWS16\n"
        "FILETYPE VFT_DLL\n"
        "FILESUBTYPE 7\n"
        "{\n"
        "  BLOCK \"StringFileInfo\"\n"
        "  BEGIN\n"
        "    BLOCK \"040904E4\" { VALUE \"Ab\", \"xy\" }\n"
        "  END\n"
        "  BLOCK \"VarFileInfo\"\n"
        "  BEGIN\n"
        "    VALUE \"Translation\", 0x409, 1252\n"
        "  END\n"
        "}\n");

    // Offsets: root 0, StringFileInfo 72, "040904E4" 92, "Ab" 108 (ends at 119, unpadded),
    // VarFileInfo 120 after the parent's padding, Translation 136, end 156.
    const ByteVector expected = Bytes()
                                    .U16(156)
                                    .U16(52)
                                    .Text("VS_VERSION_INFO\0")
                                    .U32(0xFEEF04BD)
                                    .U32(0x00010000)
                                    .U32(0x00010002)
                                    .U32(0x00030004)
                                    .U32(0x00050006)
                                    .U32(0)
                                    .U32(0x3F)
                                    .U32(0x5)
                                    .U32(0x00010001)
                                    .U32(2)
                                    .U32(7)
                                    .U32(0)
                                    .U32(0)
                                    .U16(47)
                                    .U16(0)
                                    .Text("StringFileInfo\0")
                                    .Zeros(1)
                                    .U16(27)
                                    .U16(0)
                                    .Text("040904E4\0")
                                    .Zeros(3)
                                    .U16(11)
                                    .U16(3)
                                    .Text("Ab\0")
                                    .Zeros(1)
                                    .Text("xy\0")
                                    .Zeros(1)
                                    .U16(36)
                                    .U16(0)
                                    .Text("VarFileInfo\0")
                                    .U16(20)
                                    .U16(4)
                                    .Text("Translation\0")
                                    .U16(0x409)
                                    .U16(1252);

    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type, Id(RT_VERSION));
    EXPECT_EQ(resources[0].name, Id(2));
    EXPECT_EQ(resources[0].options, RES_MOVEABLE | RES_PURE);
    // Each node holds its length, its value's length, its key and its value, with key and value
    // starting on multiples of 4. A length leaves out the padding after the node: "Ab" takes 4 + 3
    // + 1 + 3 = 11 bytes, and the byte that aligns VarFileInfo belongs to no node before it except
    // the root.
    EXPECT_EQ(resources[0].bytes, expected);
}

TEST_F(ScriptTest, VersionValuesMayBeEmptyOrLongNumbers) {
    // K has no value, yet the padding after its key counts, giving 4 + 2 + 2 = 8 bytes. In N the
    // plain 1 takes 16 bits and the number with the L suffix takes 32. They follow each other
    // without alignment, so the value has 6 bytes and the node 14.
    const auto resources = Compile("1 VERSIONINFO BEGIN VALUE \"K\" VALUE \"N\", 1, 0x10002L END\n");
    const ByteVector expected = Bytes()
                                    .U16(94)
                                    .U16(52)
                                    .Text("VS_VERSION_INFO\0")
                                    .Append(ByteVector(52, 0xEE))  // fixed part checked apart
                                    .U16(8)
                                    .U16(0)
                                    .Text("K\0")
                                    .Zeros(2)
                                    .U16(14)
                                    .U16(6)
                                    .Text("N\0")
                                    .Zeros(2)
                                    .U16(1)
                                    .U32(0x10002);
    ASSERT_EQ(resources.size(), 1u);
    ByteVector bytes = resources[0].bytes;
    // The sizes must agree before the fill below, which would run past the end of a shorter
    // result.
    ASSERT_EQ(bytes.size(), expected.size());
    // Bytes 20 to 71 are the 52-byte fixed part, after the root's 4 bytes of lengths and 16 bytes
    // of key. Overwriting them with the filler used in the expected bytes leaves everything else
    // to be compared.
    std::fill(bytes.begin() + 20, bytes.begin() + 72, std::uint8_t{0xEE});
    EXPECT_EQ(bytes, expected);
}

// One faulty script. The line counts from 1 in the file where the error lies, which may be an
// included header. The label must be unique and fit in a test name.
struct ErrorCase {
    const char* label;
    const char* script;
    int line;
    const char* message;  // a part of the message
};

// ScriptTest already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class ScriptErrorTest : public ScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScriptErrorTest, NamesTheFileAndLine) {
    // The same files are written for every case, so a script in the table can name them without
    // any setup of its own.
    Write("data.bin", {1, 2, 3});
    Write("good.ico", MakeIco({{32, 32, 16, 1, 4, ByteVector(10, 1)}}));
    // The header promises two images, which need 6 + 32 = 38 bytes, but the file ends after one
    // entry at 22.
    Write("short.ico", Bytes().U16(0).U16(1).U16(2).Zeros(16));
    // Type 2 marks a cursor file, where an icon file has 1.
    Write("notico.ico", Bytes().U16(0).U16(2).U16(1).Zeros(30));
    Write("empty.ico", Bytes().U16(0).U16(1).U16(0));
    // The image claims 100 bytes from offset 22 and so would end at 122, but the file has 22 + 99
    // = 121 bytes: it misses by one.
    Write("outside.ico",
          Bytes().U16(0).U16(1).U16(1).U8(32).U8(32).U8(16).U8(0).U16(1).U16(4).U32(100).U32(22).Zeros(99));
    // Offset and size add up to more than 32 bits hold: 0xFFFFFFF0 + 22 wraps to 6, which would
    // seem to lie inside the file. The case demands a bounds check that does not rely on the
    // wrapped sum.
    Write("wrapping.ico",
          Bytes().U16(0).U16(1).U16(1).U8(32).U8(32).U8(16).U8(0).U16(1).U16(4).U32(0xFFFFFFF0).U32(22).Zeros(99));
    WriteText("bad.h", "#define OK 1\n\n#define BAD 12q\n");

    const ErrorCase& error = GetParam();
    try {
        Compile(error.script);
        FAIL() << "no error for: " << error.script;
    } catch (const rc::CompileError& caught) {
        EXPECT_EQ(caught.line(), error.line) << caught.what();
        EXPECT_NE(caught.message().find(error.message), std::string::npos) << caught.what();
        // The full text must carry the position as file, line and message separated by colons, in
        // agreement with what file() and line() return.
        EXPECT_NE(std::string(caught.what()).find(caught.file() + ":" + std::to_string(error.line) + ": "),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownStatement", "1 500 \"data.bin\"\n\nSTRINGTABLE BEGIN END\n", 3, "unknown statement"},
        ErrorCase{"UnknownType", "// x\nAPP FOO \"data.bin\"\n", 2, "unknown statement"},
        ErrorCase{"NotAName", "\n, 500 \"data.bin\"\n", 2, "expected a resource name"},
        ErrorCase{"UnterminatedString", "1 500 \"data.bin\"\n2 500 \"data.bin\n3 500 \"data.bin\"\n", 2,
                  "unterminated string"},
        ErrorCase{"UnterminatedComment", "1 500 \"data.bin\"\n/* open\n\n", 2, "unterminated comment"},
        ErrorCase{"MissingFile", "1 500 \"data.bin\"\n\n2 500\n  \"missing.bin\"\n", 4, "cannot open file"},
        ErrorCase{"MissingInclude", "\n#include \"nothere.h\"\n", 2, "cannot open file"},
        ErrorCase{"FileNameNotQuoted", "1 500 data.bin\n", 1, "expected a quoted file name"},
        ErrorCase{"BadNumber", "\n12ab 500 \"data.bin\"\n", 2, "bad number"},
        ErrorCase{"BadHexNumber", "1 0x \"data.bin\"\n", 1, "bad number"},
        ErrorCase{"NumberTooLarge", "1 500 \"data.bin\"\n4294967296 500 \"data.bin\"\n", 2, "number too large"},
        ErrorCase{"IdTooLarge", "65536 500 \"data.bin\"\n", 1, "not in 1..65535"},
        ErrorCase{"IdZero", "1 0 \"data.bin\"\n", 1, "not in 1..65535"},
        ErrorCase{"VersionPartTooLarge", "1 VERSIONINFO\nFILEVERSION 1,70000\nBEGIN END\n", 2, "16 bits"},
        ErrorCase{"UndefinedSymbol", "1 VERSIONINFO\nFILEFLAGS VS_FF_NOTHING\nBEGIN END\n", 2, "undefined symbol"},
        ErrorCase{"UnknownFixedStatement", "1 VERSIONINFO\nFILEFLAVOUR 1\nBEGIN END\n", 2,
                  "unknown VERSIONINFO statement"},
        ErrorCase{"BlockNotClosed", "1 VERSIONINFO\nBEGIN\n BLOCK \"A\"\n BEGIN\n", 4, "found the end of the file"},
        ErrorCase{"StringAmongNumbers", "1 VERSIONINFO\nBEGIN\n VALUE \"A\", 1, \"x\"\nEND\n", 3, "either one string"},
        ErrorCase{"NestedTooDeeply",
                  "1 VERSIONINFO\nBEGIN\nBLOCK \"1\" { BLOCK \"2\" { BLOCK \"3\" { BLOCK \"4\" { BLOCK \"5\" {\n"
                  "BLOCK \"6\" { BLOCK \"7\" { BLOCK \"8\" { } } } } } } } }\nEND\n",
                  4, "nested too deeply"},
        ErrorCase{"DuplicateResource", "1 500 \"data.bin\"\n\n1 500 \"data.bin\"\n", 3, "duplicate resource"},
        ErrorCase{"UnsupportedDirective", "\n#if 1\n", 2, "unsupported preprocessor line"},
        ErrorCase{"BadDefine", "#define X\n#define Y Z\n", 2, "expected a number"},
        ErrorCase{"BadDefineInInclude", "#include \"bad.h\"\n", 3, "bad number"},
        ErrorCase{"IcoTooShort", "\nI ICON \"short.ico\"\n", 2, "runs past the end"},
        ErrorCase{"IcoWrongType", "I ICON \"notico.ico\"\n", 1, "not an icon file"},
        ErrorCase{"IcoNoImage", "I ICON \"empty.ico\"\n", 1, "no image"},
        ErrorCase{"IcoImageOutside", "I ICON\n\"outside.ico\"\n", 2, "outside the file"},
        ErrorCase{"IcoImageSizeWraps", "I ICON \"wrapping.ico\"\n", 1, "outside the file"},
        ErrorCase{"IcoEmptyFile", "I ICON \"data.bin\"\n", 1, "too short"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

TEST_F(ScriptTest, ErrorsInAnIncludeNameTheInclude) {
    WriteText("bad.h", "\n#define BAD \"text\"\n");
    try {
        Compile("#include \"bad.h\"\n");
        FAIL();
    } catch (const rc::CompileError& caught) {
        // The include is named as the script wrote it, without the scratch directory's path.
        EXPECT_EQ(caught.file(), "bad.h");
        EXPECT_EQ(caught.line(), 2);
    }
}

}  // namespace
