// Files: opening, creating, seeking, reading and writing through 16-bit handles.
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

using platform::testing::Call;

namespace {

// Gives each test a scratch directory of its own, so files written by one test are not found by
// another.
class FilesTest : public PlatformTest {
protected:
    test_files::ScratchDir dir_;
    // Returns a string by value; a c_str() taken directly from the call is valid only until the
    // end of that statement.
    std::string PathOf(const char* name) const { return dir_.Path(name).string(); }
};

TEST_F(FilesTest, CreateWriteSeekAndReadBack) {
    const std::string path = PathOf("data.bin");
    OFSTRUCT info;
    const HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_READWRITE);
    ASSERT_NE(file, HFILE_ERROR);
    // Handle 0 counts as invalid here, as the failure test below also expects.
    EXPECT_GT(file, 0);
    EXPECT_STREQ(info.szPathName, path.c_str());
    EXPECT_EQ(_lwrite(file, "hello", 5), 5u);
    EXPECT_EQ(_hwrite(file, " world", 6), 6);
    // Moving by 0 reports the position: 5 bytes and then 6 give 11.
    EXPECT_EQ(_llseek(file, 0, SEEK_FROM_CURRENT), 11);
    EXPECT_EQ(_llseek(file, 6, SEEK_FROM_START), 6);

    // The zeros terminate the five bytes read, which the string comparison needs.
    char buffer[16] = {};
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 5u) << "fewer bytes at the end of the file";
    EXPECT_STREQ(buffer, "world");
    // At the end of the file a read returns 0, which is not an error.
    EXPECT_EQ(_lread(file, buffer, 4), 0u);
    // Five back from the end at 11 is 6, the start of "world".
    EXPECT_EQ(_llseek(file, -5, SEEK_FROM_END), 6);
    EXPECT_EQ(_hread(file, buffer, 5), 5);
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(test_files::ReadBytes(path).size(), 11u);
}

TEST_F(FilesTest, CreatingAnExistingFileEmptiesIt) {
    const std::string path = PathOf("old.bin");
    test_files::WriteBytes(path, std::vector<std::uint8_t>(100, 0xAB));
    OFSTRUCT info;
    const HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_READWRITE);
    ASSERT_NE(file, HFILE_ERROR);
    _lclose(file);
    EXPECT_TRUE(test_files::ReadBytes(path).empty());
}

TEST_F(FilesTest, FailuresGiveTheErrorValue) {
    OFSTRUCT info;
    EXPECT_EQ(OpenFile(PathOf("missing.bin").c_str(), &info, OF_READ), HFILE_ERROR);
    EXPECT_NE(info.nErrCode, 0u);
    EXPECT_EQ(OpenFile(nullptr, &info, OF_READ), HFILE_ERROR);

    char buffer[4];
    // -1 is HFILE_ERROR itself, so the result of a failed open can be passed on and still fails.
    for (const HFILE bad : {HFILE{0}, HFILE{-1}, HFILE{1234}}) {
        // _lread and _lwrite return an unsigned type, so the error value appears converted; _hread
        // and _llseek return it signed.
        EXPECT_EQ(_lread(bad, buffer, 4), static_cast<UINT>(HFILE_ERROR)) << bad;
        EXPECT_EQ(_hread(bad, buffer, 4), HFILE_ERROR) << bad;
        EXPECT_EQ(_lwrite(bad, buffer, 4), static_cast<UINT>(HFILE_ERROR)) << bad;
        EXPECT_EQ(_llseek(bad, 0, SEEK_FROM_CURRENT), HFILE_ERROR) << bad;
        EXPECT_EQ(_lclose(bad), HFILE_ERROR) << bad;
    }
}

TEST_F(FilesTest, FullDiskGivesAShortOrFailedWrite) {
    OFSTRUCT info;
    // On Linux this device accepts an open but refuses each write as if the disk were full.
    const HFILE file = OpenFile("/dev/full", &info, OF_CREATE | OF_READWRITE);
    if (file == HFILE_ERROR) GTEST_SKIP() << "/dev/full is not available here";
    EXPECT_EQ(_lwrite(file, "abc", 3), static_cast<UINT>(HFILE_ERROR));
    EXPECT_EQ(_hwrite(file, "abc", 3), HFILE_ERROR);
    _lclose(file);
}

TEST_F(FilesTest, ClosedAndInjectedHandlesFail) {
    const std::string path = PathOf("x.bin");
    test_files::WriteBytes(path, {1, 2, 3});
    OFSTRUCT info;
    const HFILE file = OpenFile(path.c_str(), &info, OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    BYTE buffer[3];
    platform::testing::FailCall(Call::_lread, 1);
    EXPECT_EQ(_lread(file, buffer, 3), static_cast<UINT>(HFILE_ERROR));
    // The injected failure hits one call only and does not move the position, so the retry gets
    // all three bytes.
    EXPECT_EQ(_lread(file, buffer, 3), 3u);
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(_lread(file, buffer, 3), static_cast<UINT>(HFILE_ERROR)) << "closed";

    // Calls are counted from before this point: the successful open above was the first, so the
    // next one is the second.
    platform::testing::FailCall(Call::OpenFile, 2);
    EXPECT_EQ(OpenFile(path.c_str(), &info, OF_READ), HFILE_ERROR);
}

TEST_F(FilesTest, AFailedCloseStillReleasesTheHandle) {
    const std::string path = PathOf("y.bin");
    OFSTRUCT info;
    const HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_READWRITE);
    ASSERT_NE(file, HFILE_ERROR);
    // Adding 1 to the calls made so far selects the very next close, whatever came before.
    platform::testing::FailCall(Call::_lclose, platform::testing::CallCount(Call::_lclose) + 1);
    EXPECT_EQ(_lclose(file), HFILE_ERROR);
    // After a failed close the handle must not be used or closed again.
    EXPECT_EQ(_llseek(file, 0, SEEK_FROM_CURRENT), HFILE_ERROR) << "the handle is gone all the same";
}

}  // namespace
