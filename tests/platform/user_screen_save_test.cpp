// The screen saved to P16_SAVE_SCREEN: written new and renamed into place, so that a failed write
// leaves the file that was there; special files refused at once, with what they are.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"
#include "user/window_system.h"

namespace {

using platform::testing::Call;
namespace fs = std::filesystem;

constexpr int kSide = 8;  // an 8 x 8 screen: 54 header bytes and 8 rows of 24
constexpr std::size_t kBmpBytes = 54 + kSide * 24;
const std::vector<std::uint8_t> kOldContents = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

class ScreenSaveTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(platform::testing::SetScreenSize(kSide, kSide));
    }
    void TearDown() override {
        platform::testing::ResetCalls();
        platform::testing::ClearSettingOverrides();
        PlatformTest::TearDown();
    }

    // Saves the screen to `path` as a run's end does; what it said on standard error.
    static std::string Save(const fs::path& path) {
        platform::testing::OverrideSetting("P16_SAVE_SCREEN", path.string());
        platform::user::ForgetSavedScreen();
        ::testing::internal::CaptureStderr();
        platform::user::SaveScreenAtExit();
        return ::testing::internal::GetCapturedStderr();
    }

    static std::vector<std::string> Entries(const fs::path& directory) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test_files::ScratchDir dir_;
};

TEST_F(ScreenSaveTest, ReplacesTheFileWholeKeepingItsPermissions) {
    const fs::path target = dir_.Path("screen.bmp");
    test_files::WriteBytes(target, kOldContents);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(Save(target), "");
    const std::vector<std::uint8_t> saved = test_files::ReadBytes(target);
    ASSERT_EQ(saved.size(), kBmpBytes);
    EXPECT_EQ(saved[0], 'B');
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(dir_.Path("")), std::vector<std::string>{"screen.bmp"});

    // Through a symbolic link, the file it names is replaced and the link stays.
    const fs::path link = dir_.Path("link.bmp");
    test_files::WriteBytes(target, kOldContents);
    fs::create_symlink(target, link);
    EXPECT_EQ(Save(link), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test_files::ReadBytes(target).size(), kBmpBytes);
}

TEST_F(ScreenSaveTest, AFailedWriteLeavesTheOldFileAndNoNewOne) {
    struct Case {
        const char* name;
        Call call;
        unsigned nth;
    };
    const Case cases[] = {
        {"the header", Call::WriteNewFile, 1},
        {"a row in the middle", Call::WriteNewFile, 1 + kSide / 2},
        {"the last row", Call::WriteNewFile, 1 + kSide},
        {"the close", Call::CommitNewFile, 1},
    };
    const fs::path target = dir_.Path("screen.bmp");
    for (const bool existed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existed ? ", over a file" : ", no file before"));
            fs::remove(target);
            if (existed) test_files::WriteBytes(target, kOldContents);
            platform::testing::ResetCalls();
            platform::testing::FailCall(c.call, c.nth);
            const std::string errors = Save(target);
            EXPECT_NE(errors.find("platform: cannot save the screen to " + target.string()), std::string::npos)
                << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
            if (existed) {
                EXPECT_EQ(test_files::ReadBytes(target), kOldContents);
                EXPECT_EQ(Entries(dir_.Path("")), std::vector<std::string>{"screen.bmp"});
            } else {
                EXPECT_TRUE(Entries(dir_.Path("")).empty());
            }
        }
    }
}

// A FIFO would block an open for writing until someone reads it; the save must not wait.
TEST_F(ScreenSaveTest, SpecialFilesAreRefusedAtOnceSayingWhatTheyAre) {
    const fs::path fifo = dir_.Path("fifo.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir_.Path("directory.bmp"));
    const std::pair<fs::path, const char*> cases[] = {
        {fifo, "is a FIFO"}, {dir_.Path("directory.bmp"), "is a directory"}, {"/dev/null", "a character device"}};
    for (const auto& [path, said] : cases) {
        SCOPED_TRACE(path.string());
        // In a child, so that a save that blocks fails the test instead of hanging it.
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string errors = Save(path);
            ::_exit(errors.find(said) != std::string::npos && errors.find(path.string()) != std::string::npos ? 0 : 1);
        }
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the save blocked";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the message does not say what the path is";
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A full filesystem of its own: a small tmpfs, mounted in a mount namespace of this process so
// that it goes with the process whatever happens. Needs root.
TEST_F(ScreenSaveTest, OnAFullFilesystemTheOldFileStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace of its own here";
    }
    const fs::path mountPoint = dir_.Path("small");
    fs::create_directory(mountPoint);
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k"), 0);
    ASSERT_TRUE(platform::testing::SetScreenSize(64, 64));  // a 12 KB file
    const fs::path target = mountPoint / "screen.bmp";
    test_files::WriteBytes(target, std::vector<std::uint8_t>(4096, 'o'));
    // Fill what is left.
    {
        FILE* filler = std::fopen((mountPoint / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(1024, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {}
        std::fclose(filler);
    }
    const std::string errors = Save(target);
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    EXPECT_EQ(test_files::ReadBytes(target), std::vector<std::uint8_t>(4096, 'o'));
    EXPECT_EQ(Entries(mountPoint), (std::vector<std::string>{"filler", "screen.bmp"}));
    ::umount(mountPoint.c_str());
}

}  // namespace
