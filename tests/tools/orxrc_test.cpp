// The orxrc program: exit codes, messages, and an output that is written only when it changes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_files.h"

namespace {

// Runs the orxrc program as a child process in a scratch directory and judges it from outside: by
// its exit code, its error text and the file it leaves. SetUp writes a valid script, definition
// and data file before each test, so a test adds or changes just the input it is about. Arguments
// builds a complete command line from those names, Run executes it, and ReadText fetches the
// result.
class OrxrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText("a.rc", "#define RT_DATA 500\n1 RT_DATA PRELOAD \"data.bin\"\n");
        WriteText("a.def", "NAME tiny\nEXPORTS\n  PROC @1\n");
        WriteText("data.bin", "xyz");
    }

    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(dir_.Path(name), std::ios::binary) << text;
    }
    std::string ReadText(const std::string& name) const {
        std::ifstream in(dir_.Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs orxrc with `arguments`; returns its exit code, with what it printed in errors_.
    int Run(const std::string& arguments) {
        // The command goes through the shell, which splits unquoted words, so the scratch path
        // must hold no spaces. Both output streams go to files in the same directory.
        const std::string command = std::string(ORXRC_PATH) + " " + arguments + " >" + dir_.Path("stdout").string() +
                                    " 2>" + dir_.Path("stderr").string();
        const int status = std::system(command.c_str());
        errors_ = ReadText("stderr");
        // A child ended by a signal has no exit code; -1 keeps a crash from passing as one of the
        // expected codes 0, 1 or 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Arguments(const std::string& script, const std::string& def) const {
        return "--script " + dir_.Path(script).string() + " --def " + dir_.Path(def).string() +
               " --function TinyModule --output " + dir_.Path("out.cpp").string();
    }

    test_files::ScratchDir dir_;
    std::string errors_;
};

TEST_F(OrxrcTest, WritesTheSourceAndLeavesAnUnchangedOneAlone) {
    ASSERT_EQ(Run(Arguments("a.rc", "a.def")), 0) << errors_;
    const std::string source = ReadText("out.cpp");
    EXPECT_NE(source.find("const platform::ModuleRecord& TinyModule()"), std::string::npos);
    // RT_DATA is 500 and the resource is number 1. The options are the defaults moveable (0x10)
    // and pure (0x20) plus PRELOAD (0x40), together 0x0070.
    EXPECT_NE(source.find("{500, nullptr, 1, nullptr, 0x0070, kResource0}"), std::string::npos) << source;
    EXPECT_NE(source.find("0x78, 0x79, 0x7A"), std::string::npos);
    EXPECT_NE(source.find("{\"PROC\", 1, reinterpret_cast<platform::ExportedProcedure>(&PROC)}"), std::string::npos);

    // Moving the time back an hour makes a rewrite visible even where file times are coarse.
    const auto oldTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(dir_.Path("out.cpp"), oldTime);
    ASSERT_EQ(Run(Arguments("a.rc", "a.def")), 0) << errors_;
    EXPECT_EQ(std::filesystem::last_write_time(dir_.Path("out.cpp")), oldTime);

    // The new data has the same length, so only its content can reveal the change: 'z' is 0x7A,
    // 'Z' is 0x5A.
    WriteText("data.bin", "xyZ");
    ASSERT_EQ(Run(Arguments("a.rc", "a.def")), 0) << errors_;
    EXPECT_NE(std::filesystem::last_write_time(dir_.Path("out.cpp")), oldTime);
    EXPECT_NE(ReadText("out.cpp").find("0x78, 0x79, 0x5A"), std::string::npos);
}

TEST_F(OrxrcTest, ACompileErrorExitsWithOneAndWritesNothing) {
    WriteText("bad.rc", "\n1 RT_DATA \"data.bin\"\n");
    WriteText("bad.def", "NAME tiny\nHEAPSIZE lots\n");
    EXPECT_EQ(Run(Arguments("bad.rc", "a.def")), 1);
    EXPECT_NE(errors_.find("bad.rc:2: "), std::string::npos) << errors_;
    EXPECT_EQ(Run(Arguments("a.rc", "bad.def")), 1);
    EXPECT_NE(errors_.find("bad.def:2: "), std::string::npos) << errors_;
    EXPECT_EQ(Run(Arguments("missing.rc", "a.def")), 1);
    EXPECT_NE(errors_.find("missing.rc"), std::string::npos) << errors_;
    // Checked once after all three failures, since no run before it in this test succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("out.cpp")));
}

TEST_F(OrxrcTest, BadUsageExitsWithTwo) {
    EXPECT_EQ(Run(""), 2);
    EXPECT_NE(errors_.find("usage:"), std::string::npos);
    EXPECT_EQ(Run("--script a.rc --def a.def --output out.cpp"), 2);  // no --function
    EXPECT_EQ(Run(Arguments("a.rc", "a.def") + " --verbose"), 2);
    EXPECT_EQ(Run("--script"), 2);
    EXPECT_EQ(Run(Arguments("a.rc", "a.def") + " --function 9lives"), 2);
    EXPECT_EQ(Run("--help"), 0);
}

}  // namespace
