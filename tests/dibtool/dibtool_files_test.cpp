// dibtool's inputs and outputs as files and streams: standard input and output, special files
// refused without blocking, outputs replaced whole or not at all, damaged files reported, batches
// and file names that are not UTF-8.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "dibtool_support.h"
#include "support/little_endian.h"
#include "support/test_files.h"

namespace {

using dibtool_test::Image;
using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::ReadPixelFile;
using dibtool_test::RunDibtool;
using dibtool_test::RunOptions;

const std::vector<std::uint32_t> kTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

class DibtoolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        good_ = MakeBmp(MakePicture(33, 20, kTable), 8, kTable);
        test_files::WriteBytes(Path("good.bmp"), good_);
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name).string(); }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path(""))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::uint8_t> good_;

private:
    test_files::ScratchDir scratch_;
};

TEST_F(DibtoolFiles, DashIsStandardInputAndOutput) {
    const RunOptions piped{good_, 0};
    const auto info = RunDibtool({"info", "-"}, piped);
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.out.rfind("-\n  format:       BMP\n  file header:  present, bits at 74\n", 0), 0u) << info.out;

    const auto ppm = RunDibtool({"convert", "-", "-", "--to", "ppm"}, piped);
    ASSERT_EQ(ppm.exit_code, 0) << ppm.err;
    ASSERT_EQ(RunDibtool({"convert", Path("good.bmp"), Path("good.ppm")}).exit_code, 0);
    const auto expected = test_files::ReadBytes(Path("good.ppm"));
    EXPECT_EQ(ppm.out, std::string(expected.begin(), expected.end()));

    // BMP to standard output is the file that a named output gets.
    const auto bmp = RunDibtool({"convert", "-", "-", "--to", "bmp", "--rle"}, piped);
    ASSERT_EQ(bmp.exit_code, 0) << bmp.err;
    ASSERT_EQ(RunDibtool({"convert", Path("good.bmp"), Path("rle.bmp"), "--rle"}).exit_code, 0);
    const auto named = test_files::ReadBytes(Path("rle.bmp"));
    EXPECT_EQ(bmp.out, std::string(named.begin(), named.end()));

    const auto empty = RunDibtool({"info", "-"});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_NE(empty.err.find("dibtool: standard input: is empty"), std::string::npos) << empty.err;
}

// A FIFO opened for reading would block until a writer came; one written to, until a reader.
TEST_F(DibtoolFiles, SpecialFilesAreRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(Path("fifo.bmp").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"info", Path("fifo.bmp")},
        {"palette", Path("fifo.bmp")},
        {"convert", Path("fifo.bmp"), Path("out.bmp")},
        {"convert", Path("good.bmp"), Path("fifo.bmp")},
        {"blank", Path("fifo.bmp"), "--bits", "8", "--size", "4x4"},
        {"info", "/dev/null"},
        {"convert", Path("good.bmp"), "/dev/null", "--to", "bmp"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1] + (command.size() > 2 ? " " + command[2] : ""));
        const auto run = RunDibtool(command);
        EXPECT_EQ(run.exit_code, 1);
        const bool fifo = run.err.find("is a FIFO (named pipe)") != std::string::npos;
        const bool device = run.err.find("/dev/null: is a character device") != std::string::npos;
        EXPECT_TRUE(fifo || device) << run.err;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo.bmp", "good.bmp"}));
}

// Replacing a file: the new one takes the old one's permissions, a link is followed (the link
// stays, its file changes), and nothing is left beside them.
TEST_F(DibtoolFiles, AReplacedFileKeepsItsPermissionsAndLinks) {
    ASSERT_EQ(RunDibtool({"blank", Path("kept.bmp"), "--bits", "1", "--size", "2x2"}).exit_code, 0);
    ASSERT_EQ(chmod(Path("kept.bmp").c_str(), 0640), 0);
    std::filesystem::create_symlink("kept.bmp", Path("link.bmp"));
    ASSERT_EQ(RunDibtool({"convert", Path("good.bmp"), Path("link.bmp")}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.bmp")));
    EXPECT_NE(RunDibtool({"info", "-j", Path("kept.bmp")}).out.find("\"width\": 33"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(Path("kept.bmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // In place: the input is read whole before the output replaces it.
    ASSERT_EQ(RunDibtool({"convert", Path("good.bmp"), Path("good.bmp"), "--bits", "24"}).exit_code, 0);
    EXPECT_NE(RunDibtool({"info", "-j", Path("good.bmp")}).out.find("\"bit_count\": 24"), std::string::npos);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"good.bmp", "kept.bmp", "link.bmp"}));
}

// Every output kind onto an existing file, with the writes failing part-way (a file size limit
// makes them fail with EFBIG): the old file stays as it was and no new file is left.
TEST_F(DibtoolFiles, AFailedWriteLeavesTheOldFileAsItWas) {
    test_files::WriteBytes(Path("big.bmp"), MakeBmp(MakePicture(300, 200, {}), 24, {}));
    const std::vector<std::string> outputs = {"old.bmp", "old.ppm", "old.pam", "old.png"};
    const std::vector<std::uint8_t> old(100, 0x5A);
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        test_files::WriteBytes(Path(output), old);
        const auto run = RunDibtool({"convert", Path("big.bmp"), Path(output)}, RunOptions{{}, 4096});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(Path(output) + ": cannot write the file: File too large"), std::string::npos) << run.err;
        EXPECT_EQ(test_files::ReadBytes(Path(output)), old);
    }
    const auto blank =
        RunDibtool({"blank", Path("old.bmp"), "--bits", "24", "--size", "100x100"}, RunOptions{{}, 4096});
    EXPECT_EQ(blank.exit_code, 1);
    EXPECT_EQ(test_files::ReadBytes(Path("old.bmp")), old);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"big.bmp", "good.bmp", "old.bmp", "old.pam", "old.png", "old.ppm"}));
}

// The same on a real full filesystem: a small tmpfs, which only root may mount.
TEST_F(DibtoolFiles, AFullDiskLeavesTheOldFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mount = Path("small");
    std::filesystem::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{mount};
    const std::string target = mount + "/a.bmp";
    ASSERT_EQ(RunDibtool({"convert", Path("good.bmp"), target}).exit_code, 0);
    const auto before = test_files::ReadBytes(target);
    // Fill what is left, so that not even a copy of a.bmp fits.
    {
        std::ofstream filler(mount + "/filler", std::ios::binary);
        const std::vector<char> block(1024, 0);
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
    }
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"convert", target, target},
                                               {"convert", target, target, "--bits", "24"},
                                               {"convert", Path("good.bmp"), target, "--rle"},
                                               {"blank", target, "--bits", "24", "--size", "300x300"}}) {
        SCOPED_TRACE(command[0] + " " + command.back());
        const auto run = RunDibtool(command);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(target + ": cannot write the file: No space left on device"), std::string::npos)
            << run.err;
        EXPECT_EQ(test_files::ReadBytes(target), before);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(mount)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.bmp", "filler"}));
}

struct Damage {
    const char* name;
    std::size_t keep;       // bytes of the good file kept (0: all)
    std::uint32_t offBits;  // a new bfOffBits, or 0
    const char* message;
};

// A file that ends before its declared bits is an error naming what is missing; --lenient reads
// it with the missing bits zero.
TEST_F(DibtoolFiles, AFileCutShortIsAnErrorUnlessLenient) {
    const std::size_t bitsAt = 14 + 40 + 4 * kTable.size();
    const std::size_t bits = good_.size() - bitsAt;  // 36 bytes a row, 20 rows
    const Damage cases[] = {
        {"headers only", bitsAt, 0, "is cut short: 720 of its 720 bytes of bits are missing"},
        {"half the rows", bitsAt + bits / 2, 0, "is cut short: 360 of its 720 bytes of bits are missing"},
        {"bits offset past the end", 0, 5000, "is cut short: 720 of its 720 bytes of bits are missing"},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        std::vector<std::uint8_t> bytes(
            good_.begin(), damage.keep == 0 ? good_.end() : good_.begin() + static_cast<std::ptrdiff_t>(damage.keep));
        if (damage.offBits != 0) {
            const auto off = damage.offBits;
            for (int i = 0; i < 4; ++i)
                bytes[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(off >> (8 * i));
        }
        test_files::WriteBytes(Path("cut.bmp"), bytes);
        for (const char* command : {"info", "convert"}) {
            std::vector<std::string> arguments{command, Path("cut.bmp")};
            if (std::string(command) == "convert") arguments.push_back(Path("cut.ppm"));
            const auto run = RunDibtool(arguments);
            EXPECT_EQ(run.exit_code, 1) << command;
            EXPECT_NE(run.err.find(Path("cut.bmp") + ": " + damage.message), std::string::npos) << run.err;
        }
        ASSERT_EQ(RunDibtool({"convert", "--lenient", Path("cut.bmp"), Path("cut.ppm")}).exit_code, 0);
        const auto pixels = ReadPixelFile(Path("cut.ppm"));
        ASSERT_TRUE(pixels);
        // Rows are stored bottom row first: what is missing is the top of the picture, colour 0.
        const Image whole = MakePicture(33, 20, kTable);
        const std::size_t rowsKept = damage.keep == 0 ? 0 : (damage.keep - bitsAt) / 36;
        for (std::size_t y = 0; y < 20; ++y) {
            const bool kept = y >= 20 - rowsKept;
            const auto* got = &pixels->rgb[y * 33 * 3];
            const auto* want = &whole.rgb[y * 33 * 3];
            EXPECT_EQ(std::vector<std::uint8_t>(got, got + 99),
                      kept ? std::vector<std::uint8_t>(want, want + 99) : std::vector<std::uint8_t>(99, 0))
                << "row " << y;
        }
    }
}

// convert -o DIR: every input, a failure reported and passed over, exit code 1 when any failed.
TEST_F(DibtoolFiles, ABatchConvertsEveryInputAndReportsTheFailures) {
    std::filesystem::create_directory(Path("out"));
    test_files::WriteBytes(Path("bad.bmp"), {'B', 'M', 0});
    test_files::WriteBytes(Path("second.bmp"), MakeBmp(MakePicture(5, 5, {}), 24, {}));
    const auto run = RunDibtool(
        {"convert", "-o", Path("out"), "--to", "png", Path("good.bmp"), Path("bad.bmp"), Path("second.bmp")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(Path("bad.bmp") + ": ends after 3 bytes"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 3 files not converted"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(Path("out/good.png")));
    EXPECT_TRUE(std::filesystem::exists(Path("out/second.png")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/bad.png")));
    const auto quiet = RunDibtool({"-q", "convert", "-o", Path("out"), Path("good.bmp"), Path("bad.bmp")});
    EXPECT_EQ(quiet.exit_code, 1);
    EXPECT_EQ(quiet.err.find("files not converted"), std::string::npos) << quiet.err;
    EXPECT_TRUE(std::filesystem::exists(Path("out/good.bmp")));
    const auto all = RunDibtool({"convert", "-o", Path("out"), Path("good.bmp"), Path("second.bmp")});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.err, "");
}

// A name that is not UTF-8 gives JSON that a strict parser accepts, and maps back to the bytes.
TEST_F(DibtoolFiles, InfoJsonEscapesNamesThatAreNotUtf8) {
    const std::string name = Path("caf\xe9-\xc3\xa9-\x7f.bmp");
    test_files::WriteBytes(name, good_);
    const auto run = RunDibtool({"info", "--json", name});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("caf\\udce9-\xc3\xa9-\\u007f.bmp\""), std::string::npos) << run.out;
    test_files::WriteBytes(Path("info.json"), {run.out.begin(), run.out.end()});
    const std::string check =
        "/usr/bin/python3 -c \"import json, os, sys; "
        "name = json.load(open(sys.argv[1]))[0]['file']; "
        "sys.exit(0 if os.fsencode(name) == sys.argv[2].encode('utf-8', 'surrogateescape') "
        "else 1)\" '" +
        Path("info.json") + "' '" + name + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
