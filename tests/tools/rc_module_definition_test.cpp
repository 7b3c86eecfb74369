// The module definition parser: statements, Windows versions, exports, and errors with their lines.
#include <gtest/gtest.h>

#include <string>

#include "rc_compiler.h"

namespace {

// Feeds module definitions to the parser as inline text and checks what comes back. The second
// argument is just the name that errors carry, so no file is needed. Valid text is compared field
// by field with the returned ModuleDefinition. Faulty text runs through one parameterised test,
// which expects a CompileError with the right file, line and part of the message.
TEST(ModuleDefinitionTest, ReadsEveryStatement) {
    const rc::ModuleDefinition module = rc::ParseModuleDefinition(
        "; a comment line\n"
        "name       orx_test   WINDOWAPI\n"
        "DESCRIPTION 'it''s a test' ; trailing comment\n"
        "EXETYPE    WINDOWS 3.1\n"
        "CODE       PRELOAD MOVEABLE DISCARDABLE\n"
        "DATA       PRELOAD MOVEABLE MULTIPLE\n"
        "HEAPSIZE   0x400\n"
        "STACKSIZE  8192\n"
        "\n"
        "EXPORTS    FIRSTPROC @1\n"
        "           SecondProc=Internal @ 2 NODATA\n"
        "           THIRD @65535 RESIDENTNAME\n",
        "test.def");

    // The statement word is accepted in lower case, the module name keeps its case, and the
    // WINDOWAPI after it is no part of the name.
    EXPECT_EQ(module.name, "orx_test");
    // A doubled quote inside the string stands for one quote and does not end it.
    EXPECT_EQ(module.description, "it's a test");
    // The major version is in the high byte and the minor in the low byte. A single minor digit
    // counts as tenths, so 3.1 is 3 and 10, or 0x030A.
    EXPECT_EQ(module.windows_version, 0x030A);
    EXPECT_EQ(module.heap_size, 1024);
    EXPECT_EQ(module.stack_size, 8192);
    EXPECT_TRUE(module.data_per_instance);
    ASSERT_EQ(module.exports.size(), 3u);
    EXPECT_EQ(module.exports[0].name, "FIRSTPROC");
    EXPECT_EQ(module.exports[0].ordinal, 1);
    EXPECT_EQ(module.exports[1].name, "SecondProc");
    // A space between the @ and the number is allowed, and 65535 below is the largest ordinal that
    // 16 bits hold.
    EXPECT_EQ(module.exports[1].ordinal, 2);
    EXPECT_EQ(module.exports[2].ordinal, 65535);
}

TEST(ModuleDefinitionTest, AnExportIsTheFunctionItNamesOrItsOwnName) {
    const rc::ModuleDefinition module =
        rc::ParseModuleDefinition("NAME m\nEXPORTS\n  PLAIN @1\n  Outside=inside_2 @2\n", "test.def");
    ASSERT_EQ(module.exports.size(), 2u);
    EXPECT_EQ(module.exports[0].function, "PLAIN");
    EXPECT_EQ(module.exports[1].name, "Outside");
    EXPECT_EQ(module.exports[1].function, "inside_2");
}

TEST(ModuleDefinitionTest, WindowsVersionsAndDataKinds) {
    struct Case {
        const char* lines;
        std::uint16_t version;
        bool data_per_instance;
    };
    // 3.1 and 3.10 give the same version, while 3.95 has minor 95, or 0x5F. Without a number the
    // version is 3.0. Without a DATA statement the data is not per instance, and of two DATA
    // statements the later wins, so MULTIPLE followed by NONE gives false.
    for (const Case& c :
         {Case{"EXETYPE WINDOWS 3.10\nDATA MULTIPLE\n", 0x030A, true}, Case{"EXETYPE WINDOWS 3.1\n", 0x030A, false},
          Case{"EXETYPE WINDOWS 3.0\nDATA SINGLE\n", 0x0300, false},
          Case{"EXETYPE WINDOWS 4\nDATA MULTIPLE\nDATA NONE\n", 0x0400, false},
          Case{"EXETYPE WINDOWS 3.95\n", 0x035F, false}, Case{"EXETYPE WINDOWS\n", 0x0300, false}}) {
        const auto module = rc::ParseModuleDefinition(std::string("NAME m\n") + c.lines, "test.def");
        EXPECT_EQ(module.windows_version, c.version) << c.lines;
        EXPECT_EQ(module.data_per_instance, c.data_per_instance) << c.lines;
    }
}

// One faulty definition. The label becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores. Lines count from 1; 0 marks an error that belongs to no
// single line, such as a missing NAME.
struct ErrorCase {
    const char* label;
    const char* text;
    int line;
    const char* message;
};

class ModuleDefinitionErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ModuleDefinitionErrorTest, NamesTheFileAndLine) {
    const ErrorCase& error = GetParam();
    try {
        rc::ParseModuleDefinition(error.text, "test.def");
        // Reached only when the parser returns normally, which would otherwise let the test pass
        // without checking anything.
        FAIL() << "no error for: " << error.text;
    } catch (const rc::CompileError& caught) {
        EXPECT_EQ(caught.file(), "test.def");
        EXPECT_EQ(caught.line(), error.line) << caught.what();
        EXPECT_NE(caught.message().find(error.message), std::string::npos) << caught.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleDefinitionErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownStatement", "NAME m\n\nSEGMENTS _TEXT\n", 3, "unknown statement"},
        ErrorCase{"UnterminatedString", "NAME m\nDESCRIPTION 'open\n", 2, "unterminated string"},
        ErrorCase{"UnquotedDescription", "NAME m\nDESCRIPTION text\n", 2, "quoted string"},
        ErrorCase{"BadNumber", "NAME m\nHEAPSIZE 10k\n", 2, "bad number"},
        ErrorCase{"NumberTooLarge", "NAME m\nSTACKSIZE 65536\n", 2, "16 bits"},
        ErrorCase{"SizeMissing", "NAME m\nHEAPSIZE\n", 2, "needs one number"},
        ErrorCase{"NoName", "; nothing\nHEAPSIZE 1\n", 0, "no NAME"},
        ErrorCase{"NameWithoutValue", "NAME\n", 1, "needs a module name"},
        ErrorCase{"NotWindows", "NAME m\nEXETYPE OS2\n", 2, "EXETYPE WINDOWS"},
        ErrorCase{"BadVersion", "NAME m\nEXETYPE WINDOWS 3.1.1\n", 2, "bad Windows version"},
        ErrorCase{"VersionMinorTooLong", "NAME m\nEXETYPE WINDOWS 3.100\n", 2, "bad Windows version"},
        ErrorCase{"MissingOrdinal", "NAME m\nEXPORTS\n  PROC\n", 3, "needs an @ordinal"},
        ErrorCase{"OrdinalZero", "NAME m\nEXPORTS\n  PROC @0\n", 3, "ordinal 0"},
        ErrorCase{"DuplicateOrdinal", "NAME m\nEXPORTS\n  A @1\n  B @1\n", 4, "exported twice"},
        ErrorCase{"DuplicateName", "NAME m\nEXPORTS\n  A @1\n  A @2\n", 4, "exported twice"},
        ErrorCase{"JunkAfterExport", "NAME m\nEXPORTS\n  A @1 FAST\n", 3, "unexpected 'FAST'"},
        ErrorCase{"FunctionNotAnIdentifier", "NAME m\nEXPORTS\n  A=my-proc @1\n", 3, "'my-proc' is not a name"},
        ErrorCase{"ExportNotAnIdentifier", "NAME m\nEXPORTS\n  2PROC @1\n", 3, "'2PROC' is not a name"},
        ErrorCase{"FunctionMissing", "NAME m\nEXPORTS\n  A=\n", 3, "function name after '='"},
        ErrorCase{"ExportsEndAtAStatement", "NAME m\nEXPORTS\n  A @1\nHEAPSIZE 1\n  B @2\n", 5, "unknown statement"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

}  // namespace
