// The program itself in an address space too small for the screen it is asked for: it says so in
// one line and presents on the screen it has.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_files.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORX_UNDER_SANITIZER 1
#endif
#endif

namespace {

// Far above what a run at 1024 x 768 maps, far below a 32767 x 8192 screen's 1 GiB.
constexpr rlim_t kAddressSpace = rlim_t{512} << 20;

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs the program on the headless backend with `settings` (and the rest of this environment
// without P16_ variables) in an address space of `bytes`.
Outcome RunWithin(rlim_t bytes, const std::vector<std::string>& settings) {
    std::vector<std::string> environment = settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with("P16_")) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int errorPipe[2];
    if (::pipe(errorPipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
        char* argv[] = {const_cast<char*>(ORX_PROGRAM_PATH), nullptr};
        ::execve(ORX_PROGRAM_PATH, argv, envp.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    Outcome outcome;
    char buffer[512];
    for (ssize_t got; (got = ::read(errorPipe[0], buffer, sizeof buffer)) > 0;) {
        outcome.errors.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(errorPipe[0]);
    ::waitpid(pid, &outcome.status, 0);
    return outcome;
}

// The width and height in a BMP file's info header.
std::pair<std::int32_t, std::int32_t> SavedSize(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = test_files::ReadBytes(file);
    if (bytes.size() < 26) return {0, 0};
    const auto at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (std::size_t i = 4; i-- > 0;) value = value << 8 | bytes[offset + i];
        return static_cast<std::int32_t>(value);
    };
    return {at(18), at(22)};
}

TEST(PresentationLimits, AScreenWhoseMemoryCannotBeHadIsSaidAndTheRunGoesOn) {
#ifdef ORX_UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
    const test_files::ScratchDir scratch;
    const std::filesystem::path screen = scratch.Path("screen.bmp");
    struct Case {
        const char* size;
        std::string line;  // on standard error
        std::pair<std::int32_t, std::int32_t> shown;
    };
    const Case cases[] = {
        {"32767x8192",
         "platform: a screen of 32767x8192 cannot be allocated; the screen stays 1024x768\n",
         {1024, 768}},
        {"640x480", "", {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::filesystem::remove(screen);
        const Outcome outcome =
            RunWithin(kAddressSpace, {"P16_BACKEND=headless", "P16_AUDIO=fast",
                                      std::string("P16_SCREEN_SIZE=") + c.size, "P16_SAVE_SCREEN=" + screen.string()});
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.errors;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
        EXPECT_EQ(outcome.errors, c.line);
        EXPECT_EQ(SavedSize(screen), c.shown);
    }
}

}  // namespace
