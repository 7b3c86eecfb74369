// The instance registry that instances on one display share: its records parsed within bounds,
// records of ended processes ignored, and the private directory it insists on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/instance_registry.h"
#include "user/shared_class.h"

namespace {

using platform::kernel::InstanceRecord;
using platform::kernel::ParseRecord;
using platform::user::SharedClass;

// A record's class entries as USER writes them.
std::vector<std::vector<std::string>> Fields(const std::vector<SharedClass>& classes) {
    std::vector<std::vector<std::string>> fields;
    for (const SharedClass& shared : classes) fields.push_back(platform::user::ClassFields(shared));
    return fields;
}

std::vector<SharedClass> Classes(const InstanceRecord& record) {
    std::vector<SharedClass> classes;
    for (const auto& fields : record.classes) {
        if (auto shared = platform::user::ParseClassFields(fields)) classes.push_back(*shared);
    }
    return classes;
}

bool AllClassesParse(const InstanceRecord& record) { return Classes(record).size() == record.classes.size(); }

const std::string kGood =
    "p16-instance 1\npid 42\nstart 7\ndisplay x11::5\nmodule orx_5721\nshared 1\n"
    "class ORXClass 43 1 APPICON arrow colour:16754796\nclass ORXBack 8195 2 APPICON arrow stock:4\n";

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
        {"a style past 16 bits", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n"
                                 "class C 65536 1 - - none\n"},
        {"ordinal 0", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 0 - - none\n"},
        {"a class field short", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 1 - -\n"},
        {"an unknown brush", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\nclass C 0 1 - - x:1\n"},
        {"a colour past 24 bits", "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n"
                                  "class C 0 1 - - colour:16777216\n"},
        {"a cut escape", "p16-instance 1\npid 1\nstart 7\ndisplay d%4\nmodule m\nshared 0\n"},
        {"a bad escape", "p16-instance 1\npid 1\nstart 7\ndisplay d%zz\nmodule m\nshared 0\n"},
        {"too large", kGood + std::string(platform::kernel::kLargestRecordBytes, 'x') + "\n"},
    };
    for (const auto& [name, text] : cases) {
        const auto parsed = ParseRecord(text);
        EXPECT_FALSE(parsed && AllClassesParse(*parsed)) << name;
    }
}

TEST(InstanceRecordText, TooManyClassesGiveNothing) {
    std::string text = "p16-instance 1\npid 1\nstart 7\ndisplay d\nmodule m\nshared 1\n";
    for (std::size_t i = 0; i <= platform::kernel::kMostClasses; ++i) text += "class C" + std::to_string(i) + " 0 1 - - none\n";
    EXPECT_FALSE(ParseRecord(text).has_value());
}

bool AnyRecord(const InstanceRecord&) { return true; }

// A private runtime directory of the test's own, as XDG_RUNTIME_DIR.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        platform::kernel::LeaveRegistry();
        std::filesystem::remove_all(runtime_);
    }
    std::string Directory() const { return runtime_ + "/p16-instances"; }
    void WriteRecord(long pid, std::uint64_t start) const {
        InstanceRecord record{pid, start, "x11::9", "orx_5721", true,
                              Fields({SharedClass{"ORXBack", 0, 2, "", "arrow", SharedClass::Brush::Stock, 4}})};
        std::ofstream(Directory() + "/orx_5721." + std::to_string(pid) + ".instance")
            << platform::kernel::FormatRecord(record);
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
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    WriteRecord(child, 1);
    WriteRecord(::getppid(), 1);
    EXPECT_FALSE(platform::kernel::JoinRegistry("orx_5721", "x11::9", AnyRecord).has_value());
    EXPECT_FALSE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(child) + ".instance"))
        << "the ended instance's record is removed";
    EXPECT_TRUE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(::getpid()) + ".instance"));
    platform::kernel::LeaveRegistry();
    EXPECT_FALSE(std::filesystem::exists(Directory() + "/orx_5721." + std::to_string(::getpid()) + ".instance"));
}

TEST_F(RegistryTest, ARuntimeDirectoryOthersCanEnterIsNotUsed) {
    ASSERT_EQ(::chmod(runtime_.c_str(), 0755), 0);
    EXPECT_NE(platform::kernel::RegistryDirectory(), Directory());
}

}  // namespace
