// The instance registry that instances on one display share: its records parsed within bounds,
// records of ended processes ignored, and the private directory it insists on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kernel/instance_registry.h"
#include "user/shared_class.h"
#include "user/window_system.h"

namespace {

using platform::kernel::InstanceRecord;
using platform::kernel::ParseRecord;
using platform::user::SharedClass;

// A record's class entries as USER writes them.
std::vector<std::vector<std::string>> Fields(const std::vector<SharedClass>& classes) {
    // One inner vector of strings for each class, in the order given, which is the shape
    // InstanceRecord keeps in its classes member.
    std::vector<std::vector<std::string>> fields;
    for (const SharedClass& shared : classes) fields.push_back(platform::user::ClassFields(shared));
    return fields;
}

// The way back from Fields(). An entry that ParseClassFields refuses is skipped without notice, so
// the result can be shorter than record.classes.
std::vector<SharedClass> Classes(const InstanceRecord& record) {
    std::vector<SharedClass> classes;
    for (const auto& fields : record.classes) {
        if (auto shared = platform::user::ParseClassFields(fields)) classes.push_back(*shared);
    }
    return classes;
}

// Since Classes() drops what it can't parse, equal counts mean that no entry was refused. A record
// without classes passes, as 0 equals 0.
bool AllClassesParse(const InstanceRecord& record) { return Classes(record).size() == record.classes.size(); }

// A well-formed record with two class lines. Several malformed cases below are cut from it or
// append to it, so it must itself stay parseable.
const std::string kGood =
    "p16-instance 1\npid 42\nstart 7\ndisplay x11::5\nmodule orx_5721\nshared 1\n"
    "class ORXClass 43 1 APPICON arrow colour:16754796\nclass ORXBack 8195 2 APPICON arrow stock:4\n";

// The awkward values share fields on purpose: the fourth one is empty in the first class and a
// lone hyphen in the second, so the text form must keep the two apart. A space and a percent sign
// also have to come back unchanged.
TEST(InstanceRecordText, RoundTripsNamesWithSpacesPercentAndNothing) {
    const std::vector<SharedClass> classes = {
        SharedClass{"a class", 3, 1, "", "#5", SharedClass::Brush::None, 0},
        SharedClass{"-", 0, 2, "-", "arrow", SharedClass::Brush::Colour, 0x00FFA86C}};
    InstanceRecord record{123, 456, "x11::0 screen", "mod%ule", true, Fields(classes)};
    const auto parsed = ParseRecord(platform::kernel::FormatRecord(record));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->pid, 123);
    EXPECT_EQ(parsed->start_time, 456u);
    EXPECT_EQ(parsed->display, record.display);
    EXPECT_EQ(parsed->module, record.module);
    EXPECT_TRUE(parsed->shared);
    EXPECT_EQ(Classes(*parsed), classes);
}

// The first assertion shows that the unchanged text parses, so a case derived from it fails
// because of its one change.
TEST(InstanceRecordText, MalformedRecordsGiveNothing) {
    ASSERT_TRUE(ParseRecord(kGood).has_value());
    const std::pair<const char*, std::string> cases[] = {
        {"no magic line", kGood.substr(kGood.find('\n') + 1)},
        {"no final newline", kGood.substr(0, kGood.size() - 1)},
        {"a field missing", "p16-instance 1\npid 42\nstart 7\ndisplay d\nmodule m\n"},
        {"a field twice", "p16-instance 1\npid 42\npid 43\nstart 7\ndisplay d\nmodule m\nshared 0\n"},
        {"pid 0", "p16-instance 1\npid 0\nstart 7\ndisplay d\nmodule m\nshared 0\n"},
        {"a number with junk", "p16-instance 1\npid 42x\nstart 7\ndisplay d\nmodule m\nshared 0\n"},
        {"an unknown key", kGood + "exec /bin/sh\n"},
        {"an empty line", kGood + "\n"},
        {"a style past 16 bits",
         "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n"
         "class C 65536 1 - - none\n"},
        {"ordinal 0", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 0 - - none\n"},
        {"a class field short", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 1 - -\n"},
        {"an unknown brush", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 1 - - x:1\n"},
        {"a colour past 24 bits",
         "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n"
         "class C 0 1 - - colour:16777216\n"},
        {"a cut escape", "p16-instance 1\npid 1\nstart 7\ndisplay d%4\nmodule m\nshared 0\n"},
        {"a bad escape", "p16-instance 1\npid 1\nstart 7\ndisplay d%zz\nmodule m\nshared 0\n"},
        {"a raw control byte", "p16-instance 1\npid 1\nstart 7\ndisplay d\x01\nmodule m\nshared 0\n"},
        {"too large", kGood + std::string(platform::kernel::kLargestRecordBytes, 'x') + "\n"},
    };
    // A bad text may be refused at either of two stages: by ParseRecord, or later when USER parses
    // the class entries that the registry carries as plain strings. Either refusal satisfies the
    // case; only a record that passes both is a failure.
    for (const auto& [name, text] : cases) {
        const auto parsed = ParseRecord(text);
        EXPECT_FALSE(parsed && AllClassesParse(*parsed)) << name;
    }
}

TEST(InstanceRecordText, TooManyClassesGiveNothing) {
    std::string text = "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n";
    // The bound is inclusive, so i runs from 0 to kMostClasses and the text holds kMostClasses + 1
    // classes, one past the limit. Each name is different, so repeated names can't be the reason
    // for the refusal.
    for (std::size_t i = 0; i <= platform::kernel::kMostClasses; ++i)
        text += "class C" + std::to_string(i) + " 0 1 - - none\n";
    EXPECT_FALSE(ParseRecord(text).has_value());
}

// The caller's own test of a record, which JoinRegistry takes as its last argument. Accepting
// everything leaves just the registry's checks to decide.
bool AnyRecord(const InstanceRecord&) { return true; }

// The export table below takes the addresses of these two. Their different results keep the bodies
// from being identical, so a linker that folds equal functions can't give both one address.
LRESULT CALLBACK PictureProcedure(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT CALLBACK BackdropProcedure(HWND, UINT, WPARAM, LPARAM) { return 1; }

// Of an earlier instance's classes, only a whole set of this module's is taken: each class's
// procedure one of its exports, and each export some class's procedure.
TEST(UsableClasses, OnlyACompleteListOfTheModulesClasses) {
    // The ordinals 1 and 2 are what ties a class to its procedure: picture below carries 1 and
    // backdrop carries 2.
    const platform::ExportRecord exports[] = {
        {"PICTUREPROC", 1, reinterpret_cast<platform::ExportedProcedure>(&PictureProcedure)},
        {"BACKDROPPROC", 2, reinterpret_cast<platform::ExportedProcedure>(&BackdropProcedure)}};
    const platform::ModuleRecord module{"orx_5721", "", 0x030A, 0, 0, true, {}, exports};
    const SharedClass picture{"ORXClass", 43, 1, "APPICON", "arrow", SharedClass::Brush::Colour, 0x00FFA86C};
    const SharedClass backdrop{"ORXBack", 8195, 2, "APPICON", "arrow", SharedClass::Brush::Stock, 4};
    // Ordinal 3 is in no export. The case that uses this class also lists the two good ones, so
    // every export is covered and the extra class alone makes the list unusable.
    SharedClass unexported = backdrop;
    unexported.procedure_ordinal = 3;
    std::vector<std::string> shortFields = platform::user::ClassFields(backdrop);
    shortFields.pop_back();

    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> classes;
        bool usable;
    };
    const Case cases[] = {
        {"both classes", Fields({picture, backdrop}), true},
        {"no classes", {}, false},
        {"one class of two", Fields({picture}), false},
        {"a procedure the module does not export", Fields({picture, backdrop, unexported}), false},
        {"a class entry short of a field", {platform::user::ClassFields(picture), shortFields}, false},
    };
    for (const Case& c : cases) {
        const InstanceRecord record{42, 7, "x11::9", "orx_5721", true, c.classes};
        const auto classes = platform::user::UsableClasses(module, record);
        EXPECT_EQ(classes.has_value(), c.usable) << c.name;
        // EXPECT_EQ doesn't end the test, so the optional is checked again before it is read. The
        // classes must come back in the record's order.
        if (classes && c.usable) {
            EXPECT_EQ(*classes, (std::vector<SharedClass>{picture, backdrop})) << c.name;
        }
    }
}

// A private runtime directory of the test's own, as XDG_RUNTIME_DIR.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal. It creates the directory with mode 0700, which the registry's
        // demand for privacy depends on.
        char pattern[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any platform thread
    }
    // Membership belongs to the whole process, so it is given up here even when a test stopped
    // early; otherwise it would carry over into the next test. Leaving comes first, while the
    // directory with the record still exists.
    void TearDown() override {
        platform::kernel::LeaveRegistry();
        std::filesystem::remove_all(runtime_);
    }
    std::string Directory() const { return runtime_ + "/p16-instances"; }
    std::string RecordPath(long pid) const { return Directory() + "/orx_5721." + std::to_string(pid) + ".instance"; }
    // Opening the stream doesn't create the directory, and a failed write goes unreported here, so
    // a test must call RegistryDirectory() before this.
    void WriteRecord(long pid, std::uint64_t start) const {
        InstanceRecord record{
            pid,        start, "x11::9",
            "orx_5721", true,  Fields({SharedClass{"ORXBack", 0, 2, "", "arrow", SharedClass::Brush::Stock, 4}})};
        std::ofstream(RecordPath(pid)) << platform::kernel::FormatRecord(record);
    }

    std::string runtime_;
};

TEST_F(RegistryTest, TheDirectoryIsPrivateAndOnlyLiveSharedInstancesCount) {
    ASSERT_EQ(platform::kernel::RegistryDirectory(), Directory());
    struct stat info {};
    ASSERT_EQ(::stat(Directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A child that has ended, and a live process (the test's parent) with another start time.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of buffers that the child copied from the
    // test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped, so its pid no longer names a process. The parent's pid does, but
    // its start time isn't 1, as if the number had been reused since the record was written.
    WriteRecord(child, 1);
    WriteRecord(::getppid(), 1);
    // No value means that no earlier instance was found, not that the join failed: this process's
    // own record exists afterwards.
    EXPECT_FALSE(platform::kernel::JoinRegistry("orx_5721", "x11::9", AnyRecord).has_value());
    EXPECT_FALSE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(child) + ".instance"))
        << "the ended instance's record is removed";
    EXPECT_TRUE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(::getpid()) + ".instance"));
    platform::kernel::LeaveRegistry();
    EXPECT_FALSE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(::getpid()) + ".instance"));
}

// A process of the test's own that lives until the test ends it: a fork of this very program,
// or one running another program.
class Helper {
public:
    // The child runs `work` (if any), says so on a pipe and waits until the test lets it go.
    static Helper Fork(const std::function<void()>& work = nullptr) {
        // The child writes to ready and the parent reads it; the parent holds the write end of
        // release and the child waits on the other.
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        const pid_t pid = ::fork();
        // The child must close its copy of the release write end. While it held one, its read
        // below could never see end-of-file and the destructor would wait for it forever.
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The work is finished before the ready byte is sent, so when Fork() returns in the
            // parent, a lock taken here is already held.
            if (work) work();
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // If the child exits during its work, the last write end of ready closes with it, so this
        // read returns 0 and the expectation fails instead of hanging.
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the helper never got ready";
        ::close(ready[0]);
        return Helper(pid, release[1]);
    }
    static Helper OtherProgram() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until it runs sleep, it is still this program.
        const std::filesystem::path sleep = std::filesystem::canonical("/bin/sleep");
        // The link /proc/PID/exe names the resolved file, hence the canonical path for the
        // comparison. The deadline bounds the polling to 30 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe") != sleep &&
               std::chrono::steady_clock::now() < deadline) {
            ::usleep(1000);
        }
        // There is no pipe to this child; -1 tells the destructor to kill it.
        return Helper(pid, -1);
    }
    // The source is left with 0 and -1, so its destructor does nothing and each child is ended and
    // reaped by one owner. Declaring the move also rules out copies.
    Helper(Helper&& other) noexcept : pid_(std::exchange(other.pid_, 0)), release_(std::exchange(other.release_, -1)) {}
    ~Helper() {
        // This covers a moved-from helper and also a failed fork: with pid -1, kill would signal
        // every process the test may reach.
        if (pid_ <= 0) return;
        if (release_ >= 0) {
            ::close(release_);  // the child reads end-of-file and leaves
        } else {
            ::kill(pid_, SIGKILL);
        }
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

    // Its start time as the registry records it: field 22 of /proc/PID/stat.
    std::uint64_t StartTime() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself hold spaces or parentheses, so
        // counting starts after the last one. In "42 (a b) S 1", two characters past it is S,
        // field 3; the loop then reads 20 fields and keeps the last, field 22.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int number = 3; number <= 22; ++number) fields >> field;
        return std::stoull(field);
    }

private:
    Helper(pid_t pid, int release) : pid_(pid), release_(release) {}
    pid_t pid_;
    int release_;
};

TEST_F(RegistryTest, ARecordCountsOnlyWhenItsProcessRunsThisProgram) {
    ASSERT_FALSE(platform::kernel::RegistryDirectory().empty());
    // The earliest record is a forgery: a live process, its real start time, another program.
    const Helper stranger = Helper::OtherProgram();
    // A plain fork without exec runs the same executable as the test, which is what makes its
    // record count.
    const Helper sibling = Helper::Fork();
    WriteRecord(stranger.pid(), stranger.StartTime());
    WriteRecord(sibling.pid(), sibling.StartTime());
    const auto earlier = platform::kernel::JoinRegistry("orx_5721", "x11::9", AnyRecord);
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(earlier->pid, sibling.pid());
    EXPECT_TRUE(std::filesystem::exists(RecordPath(stranger.pid()))) << "a live process's record is left alone";
    platform::kernel::LeaveRegistry();

    // Nor does one that the caller finds unusable.
    EXPECT_FALSE(platform::kernel::JoinRegistry("orx_5721", "x11::9", [](const InstanceRecord&) { return false; }));
}

TEST_F(RegistryTest, ALockHeldByAnotherProcessIsGivenUpOnAfterAWhile) {
    const std::string lock = platform::kernel::RegistryDirectory() + "/orx_5721.lock";
    // The descriptor is left open, so the lock lasts until the child exits, at the end of the
    // test. Exiting with 1 sends no ready byte, which Fork() reports.
    const Helper holder = Helper::Fork([&] {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    });
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::kernel::JoinRegistry("orx_5721", "x11::9", AnyRecord).has_value());
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the join waited for the lock as long as it was held";
    // Giving up on the lock leaves nothing behind: no membership and no record, with a single line
    // on stderr that mentions the lock.
    EXPECT_FALSE(platform::kernel::InRegistry());
    EXPECT_FALSE(std::filesystem::exists(RecordPath(::getpid())));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("lock"), std::string::npos) << errors;
}

TEST_F(RegistryTest, AnInstanceLeavesEvenWhileAnotherProcessHoldsTheLock) {
    ASSERT_FALSE(platform::kernel::JoinRegistry("orx_5721", "x11::9", AnyRecord).has_value());
    ASSERT_TRUE(std::filesystem::exists(RecordPath(::getpid())));
    const std::string lock = Directory() + "/orx_5721.lock";
    const Helper holder = Helper::Fork([&] {
        // Without O_CREAT this opens only a lock file that the join above left in place; if there
        // were none, the helper would fail to get ready.
        const int fd = ::open(lock.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    });
    platform::kernel::LeaveRegistry();
    EXPECT_FALSE(std::filesystem::exists(RecordPath(::getpid())));
}

TEST_F(RegistryTest, ARuntimeDirectoryOthersCanEnterIsNotUsed) {
    // Mode 0755 lets group and others list and enter the directory that mkdtemp made private. The
    // test asks only that the registry not settle there, whether it goes elsewhere or gives an
    // empty path.
    ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
    EXPECT_NE(platform::kernel::RegistryDirectory(), Directory());
}

}  // namespace
