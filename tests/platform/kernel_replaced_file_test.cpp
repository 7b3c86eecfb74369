// The file replaced whole: the new file's permissions, symbolic links kept while their file is
// replaced, a failure at any step leaving the old file and no new one, a directory that cannot
// be written refused, and the new files a signal handler removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/replaced_file.h"
#include "platform/testing.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::core::ReplacementFile;
using platform::testing::Call;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Writes kNew over `path` and commits; the error when a step fails.
std::string Replace(const fs::path& path) {
    ReplacementFile file;
    if (file.Open(path.string()) && file.Write(kNew) && file.Commit()) return "";
    return file.error().empty() ? "failed without a reason" : file.error();
}

class ReplacedFileTest : public ::testing::Test {
protected:
    void TearDown() override { platform::testing::ResetCalls(); }
    fs::path Path(const std::string& name) const { return dir_.Path(name); }

    test_files::ScratchDir dir_;
};

// A new file gets what any new file gets from the umask; a replaced one keeps its own bits.
TEST_F(ReplacedFileTest, TheNewFileHasTheReplacedFilesModeOrTheUmasks) {
    struct Case {
        const char* name;
        mode_t umask;
        int existing;  // the old file's mode; -1: no old file
        unsigned expected;
    };
    const Case cases[] = {
        {"new, umask 022", 022, -1, 0644},
        {"new, umask 077", 077, -1, 0600},
        {"over 0640", 022, 0640, 0640},
        {"over 0755 with umask 077", 077, 0755, 0755},
        {"over a read-only 0444", 022, 0444, 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = Path("file.bmp");
        fs::remove(target);
        if (c.existing >= 0) {
            test_files::WriteBytes(target, kOld);
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const mode_t before = ::umask(c.umask);
        const std::string error = Replace(target);
        ::umask(before);
        EXPECT_EQ(error, "");
        EXPECT_EQ(test_files::ReadBytes(target), kNew);
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(Entries(Path("")), std::vector<std::string>{"file.bmp"});
    }
}

// The links stay as they were; the file they lead to has the new bytes. A link that names no
// file yet makes it where the link points.
TEST_F(ReplacedFileTest, ReplacingThroughLinksReplacesTheirFileAndKeepsThem) {
    fs::create_directory(Path("real"));
    fs::create_directory(Path("links"));
    test_files::WriteBytes(Path("real/picture.bmp"), kOld);
    ASSERT_EQ(::chmod(Path("real/picture.bmp").c_str(), 0600), 0);
    fs::create_symlink("../real/picture.bmp", Path("links/relative.bmp"));
    fs::create_symlink(Path("links/relative.bmp"), Path("links/chained.bmp"));
    fs::create_symlink("../real/later.bmp", Path("links/dangling.bmp"));
    for (const char* link : {"links/relative.bmp", "links/chained.bmp"}) {
        SCOPED_TRACE(link);
        test_files::WriteBytes(Path("real/picture.bmp"), kOld);
        EXPECT_EQ(Replace(Path(link)), "");
        EXPECT_EQ(test_files::ReadBytes(Path("real/picture.bmp")), kNew);
        EXPECT_EQ(ModeOf(Path("real/picture.bmp")), 0600u);
    }
    EXPECT_EQ(Replace(Path("links/dangling.bmp")), "");
    EXPECT_EQ(test_files::ReadBytes(Path("real/later.bmp")), kNew);
    EXPECT_EQ(fs::read_symlink(Path("links/relative.bmp")), "../real/picture.bmp");
    EXPECT_EQ(fs::read_symlink(Path("links/chained.bmp")), Path("links/relative.bmp"));
    EXPECT_EQ(fs::read_symlink(Path("links/dangling.bmp")), "../real/later.bmp");
    EXPECT_EQ(Entries(Path("links")), (std::vector<std::string>{"chained.bmp", "dangling.bmp", "relative.bmp"}));
    EXPECT_EQ(Entries(Path("real")), (std::vector<std::string>{"later.bmp", "picture.bmp"}));

    fs::create_symlink("loop.bmp", Path("loop.bmp"));
    EXPECT_NE(Replace(Path("loop.bmp")).find("symbolic links"), std::string::npos);
}

// Bytes made out of order go to their place; Write goes on at the end.
TEST_F(ReplacedFileTest, BytesWrittenAtAnOffsetLandThereAndWritesGoOnAtTheEnd) {
    const fs::path target = Path("file.bmp");
    ReplacementFile file;
    ASSERT_TRUE(file.Open(target.string())) << file.error();
    ASSERT_TRUE(file.Write(kOld));
    const std::vector<std::uint8_t> late = {'L', 'A', 'T', 'E'};
    ASSERT_TRUE(file.WriteAt(kOld.size() + kNew.size(), late));
    ASSERT_TRUE(file.WriteAt(1, {late.data(), 1}));
    ASSERT_TRUE(file.Write(kNew));
    ASSERT_TRUE(file.Commit()) << file.error();
    const std::vector<std::uint8_t> expected = {'o', 'L', 'd', 'n', 'e', 'w', ' ', 'b',
                                                'y', 't', 'e', 's', 'L', 'A', 'T', 'E'};
    EXPECT_EQ(test_files::ReadBytes(target), expected);
}

// Whichever step fails, and if the file is dropped before its commit, the old file stays as it
// was and no new file is left beside it.
TEST_F(ReplacedFileTest, AFailureLeavesTheOldFileAndNoNewOne) {
    const fs::path target = Path("kept.bmp");
    struct Case {
        const char* name;
        Call call;  // the step made to fail; WriteNewFile with nth 0: none, the file is dropped
        unsigned nth;
    };
    const Case cases[] = {
        {"dropped before the commit", Call::WriteNewFile, 0},
        {"the first write", Call::WriteNewFile, 1},
        {"the second write", Call::WriteNewFile, 2},
        {"the commit", Call::CommitNewFile, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::WriteBytes(target, kOld);
        platform::testing::ResetCalls();
        if (c.nth != 0) platform::testing::FailCall(c.call, c.nth);
        {
            ReplacementFile file;
            ASSERT_TRUE(file.Open(target.string())) << file.error();
            const bool done = file.Write(kNew) && file.Write(kNew) && c.nth != 0 && file.Commit();
            EXPECT_FALSE(done);
            if (c.nth != 0) {
                EXPECT_EQ(file.error(), "cannot write the file: Input/output error");
            }
        }
        EXPECT_EQ(test_files::ReadBytes(target), kOld);
        EXPECT_EQ(Entries(Path("")), std::vector<std::string>{"kept.bmp"});
    }
}

// A real failure of the host's: writes past a file size limit fail with EFBIG.
TEST_F(ReplacedFileTest, AWritePastTheFileSizeLimitLeavesTheOldFile) {
    const fs::path target = Path("kept.bmp");
    test_files::WriteBytes(target, kOld);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ReplacementFile file;
    const bool opened = file.Open(target.string());
    const bool wrote = opened && file.Write(kNew);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(opened) << file.error();
    EXPECT_FALSE(wrote);
    EXPECT_EQ(file.error(), "cannot write the file: File too large");
    EXPECT_EQ(file.error_number(), EFBIG);
    EXPECT_EQ(test_files::ReadBytes(target), kOld);
    EXPECT_EQ(Entries(Path("")), std::vector<std::string>{"kept.bmp"});
}

// A directory that takes no new entry: the file is refused before anything is written. As root,
// whom permissions do not stop, on a filesystem mounted read-only.
TEST_F(ReplacedFileTest, ADirectoryThatCannotBeWrittenIsRefused) {
    const fs::path directory = Path("locked");
    fs::create_directory(directory);
    const fs::path target = directory / "kept.bmp";
    bool mounted = false;
    if (::geteuid() == 0) {
        if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
        mounted = true;
    }
    struct Unlock {
        fs::path path;
        bool mounted;
        ~Unlock() {
            if (mounted) ::umount(path.c_str());
            ::chmod(path.c_str(), 0755);
        }
    } unlock{directory, mounted};
    test_files::WriteBytes(target, kOld);
    if (mounted) {
        ASSERT_EQ(::mount("tmpfs", directory.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    } else {
        ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
    }
    ReplacementFile file;
    EXPECT_FALSE(file.Open(target.string()));
    EXPECT_NE(file.error().find("cannot create the file: "), std::string::npos) << file.error();
    EXPECT_TRUE(file.error_number() == EROFS || file.error_number() == EACCES) << file.error_number();
    EXPECT_EQ(test_files::ReadBytes(target), kOld);
    EXPECT_EQ(Entries(directory), std::vector<std::string>{"kept.bmp"});
}

// What a signal handler calls: every new file still open goes, the old files stay, and a file
// renamed into place is no longer its to remove.
TEST_F(ReplacedFileTest, TheNewFilesInFlightAreRemovedForASignalHandler) {
    test_files::WriteBytes(Path("a.bmp"), kOld);
    ReplacementFile done;
    ASSERT_TRUE(done.Open(Path("done.bmp").string()) && done.Write(kNew) && done.Commit()) << done.error();
    ReplacementFile first;
    ReplacementFile second;
    ASSERT_TRUE(first.Open(Path("a.bmp").string()) && first.Write(kNew));
    ASSERT_TRUE(second.Open(Path("a.bmp").string()) && second.Write(kNew));
    EXPECT_NE(first.new_path(), second.new_path());
    EXPECT_EQ(fs::path(first.new_path()).parent_path(), Path("a.bmp").parent_path());
    EXPECT_EQ(Entries(Path("")).size(), 4u);

    platform::core::RemoveNewFilesInFlight();
    EXPECT_EQ(Entries(Path("")), (std::vector<std::string>{"a.bmp", "done.bmp"}));
    EXPECT_EQ(test_files::ReadBytes(Path("a.bmp")), kOld);
    EXPECT_EQ(test_files::ReadBytes(Path("done.bmp")), kNew);
    EXPECT_FALSE(first.Commit());
    EXPECT_EQ(test_files::ReadBytes(Path("a.bmp")), kOld);
}

}  // namespace
