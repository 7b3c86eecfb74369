// SIGINT, SIGTERM and SIGHUP at every moment of a run: the run ends as it does after its sound,
// windows closed and exit code 0. In-process on the headless backend at exact moments, and the
// program itself, signalled from outside as a user's shell or session would.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/end_request.h"
#include "presentation_support.h"
#include "support/test_files.h"

namespace presentation_test {
namespace {

using platform::testing::Call;
using Clock = std::chrono::steady_clock;

// Compared exactly with the frames heard when the sound plays out, and at 8000 frames per second
// it lasts 33208 / 8000 = 4.151 seconds.
constexpr std::uint32_t kSoundFrames = 33208;
constexpr double kSoundSeconds = kSoundFrames / 8000.0;
// Spent in full only when a wait fails, as the polling loops return as soon as their condition
// holds.
constexpr auto kGenerousDeadline = std::chrono::seconds(30);

struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal kEndSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

enum class Moment { BeforeTheFirstWindow, DuringTheSound, DuringTeardown };
constexpr std::pair<Moment, const char*> kMoments[] = {{Moment::BeforeTheFirstWindow, "before the first window"},
                                                       {Moment::DuringTheSound, "during the sound"},
                                                       {Moment::DuringTeardown, "during teardown"}};

class SignalTest : public PresentationTest {
protected:
    // The handlers must be in place before a test raises anything, since the default action of
    // these signals would kill the test process itself.
    void SetUp() override {
        PresentationTest::SetUp();
        platform::core::InstallEndSignalHandlers();
        platform::core::ForgetEndRequests();
    }
    // End requests belong to the process and not to the fixture, so one left behind would carry
    // over into whatever runs next in it.
    void TearDown() override {
        platform::core::ForgetEndRequests();
        PresentationTest::TearDown();
    }

    // One run with `signal` raised at `moment`; its exit code.
    int RunSignalledAt(Moment moment, int signal) {
        // One test makes nine runs in a row and then expects exact numbers of end requests and
        // streams, so each run starts from none. ResetCalls has to come before WhenCalled below,
        // because it also clears the hooks.
        platform::core::ForgetEndRequests();
        platform::testing::ResetCalls();
        platform::testing::ClearPlayedAudio();
        ResetPresentationState();
        // raise() returns only after the handler has run on the calling thread, so inside a hook
        // the request is already noted before the hooked call does anything.
        const auto raiseIt = [signal] { ::raise(signal); };
        // A whole sound in real time, so that a signal during it has something to cut short.
        platform::testing::OverrideSetting("P16_AUDIO", moment == Moment::DuringTheSound ? "realtime" : "fast");
        switch (moment) {
            // The hook fires on the first CreateWindow only; further windows raise nothing, which
            // keeps the count of end requests at one.
            case Moment::BeforeTheFirstWindow: platform::testing::WhenCalled(Call::CreateWindow, raiseIt); break;
            // No platform call is hooked for this moment: the raise is handed to Run, and the case
            // returns its exit code directly.
            case Moment::DuringTheSound: return Run(raiseIt);
            case Moment::DuringTeardown: platform::testing::WhenCalled(Call::DestroyWindow, raiseIt); break;
        }
        return Run();
    }
};

TEST_F(SignalTest, EverySignalAtEveryMomentEndsTheRunCleanly) {
    for (const auto& [moment, moment_name] : kMoments) {
        for (const NamedSignal& signal : kEndSignals) {
            SCOPED_TRACE(std::string(signal.name) + " " + moment_name);
            EXPECT_EQ(RunSignalledAt(moment, signal.number), 0);
            EXPECT_EQ(platform::core::EndRequests(), 1u) << "the platform's handler took the signal";
            EXPECT_EQ(platform::testing::LiveHandles(platform::testing::HandleKind::Window), 0u);
            // Other threads write the stream record, so the device must have closed before the
            // copy is taken; otherwise `frames_heard` and `closed` could still change.
            platform::testing::WaitUntilAudioIdle();
            const std::vector<platform::testing::PlayedStream> played = platform::testing::PlayedAudio();
            switch (moment) {
                case Moment::BeforeTheFirstWindow:
                    EXPECT_TRUE(played.empty()) << "a sound started after the run was asked to end";
                    break;
                case Moment::DuringTheSound:
                    // An ASSERT, because the next lines index played[0]; a failure here leaves the
                    // whole test, including the combinations still to come.
                    ASSERT_EQ(played.size(), 1u);
                    EXPECT_LT(played[0].frames_heard, kSoundFrames) << "the sound played on to its end";
                    EXPECT_TRUE(played[0].closed);
                    break;
                case Moment::DuringTeardown:
                    ASSERT_EQ(played.size(), 1u);
                    // Windows are destroyed after the sound has ended, so a signal this late must
                    // not have cost it a single frame.
                    EXPECT_EQ(played[0].frames_heard, kSoundFrames);
                    break;
            }
        }
    }
}

// ---- The program itself ----

// The program, started on the headless backend with its sound in real time and its screen saved
// to `screen` when the sound starts; with the end signals blocked when asked, as a parent's mask
// is inherited across exec.
class Program {
public:
    // The environment and its pointer array are complete before the fork, leaving the child only
    // the signal mask and the exec to do. P16_ variables of the test's own environment are dropped
    // so that they cannot compete with the ones set here.
    explicit Program(const std::filesystem::path& screen, bool signalsBlocked = false) {
        std::vector<std::string> environment = {"P16_BACKEND=headless", "P16_AUDIO=realtime",
                                                "P16_SAVE_SCREEN=" + screen.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("P16_")) environment.emplace_back(*entry);
        }
        // These pointers lead into the strings of `environment`, which must not grow or change
        // from here until the exec.
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (signalsBlocked) {
                sigset_t ends;
                sigemptyset(&ends);
                for (const NamedSignal& signal : kEndSignals) sigaddset(&ends, signal.number);
                ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
            }
            char* argv[] = {const_cast<char*>(ORX_PROGRAM_PATH), nullptr};
            ::execve(ORX_PROGRAM_PATH, argv, envp.data());
            ::_exit(127);
        }
    }
    // Kills and reaps a child that is still unreaped, so that a failed assertion leaves no process
    // behind. Once `status_` is set the pid has been given back to the system and may name another
    // process, so it is left alone.
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and reap the same child a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // Whether it has caught all three signals, as /proc says.
    bool HandlesEndSignals() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("SigCgt:")) continue;
            // The mask is hexadecimal and follows the seven characters of "SigCgt:"; stoull skips
            // the whitespace in between.
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n - 1: SIGHUP (1) gives 0x1, SIGINT (2) 0x2 and SIGTERM (15) 0x4000,
            // so `wanted` is 0x4003. All three bits must be set, as handlers are installed one
            // after another.
            const auto bit = [](int signal) { return 1ull << (signal - 1); };
            const unsigned long long wanted = bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP);
            return (caught & wanted) == wanted;
        }
        // Reached when the status file cannot be opened or has no such line; a caller that polls
        // simply tries again.
        return false;
    }

    // Its wait status once it has ended, or nothing by the deadline.
    std::optional<int> WaitForEnd(Clock::time_point deadline) {
        // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the deadline.
        // A child can be reaped only once, hence the status is kept and later calls return it
        // without waiting.
        while (!status_ && Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    // Empty until the child has been reaped; the destructor and WaitForEnd both rely on this.
    std::optional<int> status_;
};

// Tests the condition before the clock, so it is tried at least once and one that already holds
// returns without sleeping.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = Clock::now() + kGenerousDeadline;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The ASSERT leaves only this function, so the calling loop carries on with its next signal; it
// also protects the dereferences below.
void ExpectExitedWithZero(const std::optional<int>& status) {
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_FALSE(WIFSIGNALED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "exit code " << WEXITSTATUS(*status);
}

TEST(ProgramSignalTest, ASignalAsSoonAsTheProgramRunsEndsItWithZero) {
    const test_files::ScratchDir dir;
    for (const NamedSignal& signal : kEndSignals) {
        SCOPED_TRACE(signal.name);
        Program program(dir.Path("screen.bmp"));
        // Sending earlier could meet the default action, which would kill the program instead of
        // ending it with exit code 0.
        ASSERT_TRUE(WaitFor([&] { return program.HandlesEndSignals(); })) << "no handlers for the end signals";
        ASSERT_EQ(::kill(program.pid(), signal.number), 0);
        ExpectExitedWithZero(program.WaitForEnd(Clock::now() + kGenerousDeadline));
    }
}

// Also when the program was started with the signals blocked: it takes them all the same.
TEST(ProgramSignalTest, ASignalDuringTheSoundEndsTheProgramBeforeTheSoundWouldHave) {
    const test_files::ScratchDir dir;
    for (const bool blocked : {false, true}) {
        for (const NamedSignal& signal : kEndSignals) {
            SCOPED_TRACE(std::string(signal.name) + (blocked ? ", started blocked" : ""));
            // The file's appearance is the sign that the sound has started, so each combination
            // needs its own name; a file from an earlier run would end the wait at once.
            const std::filesystem::path screen =
                dir.Path(std::string(signal.name) + (blocked ? "-blocked" : "") + ".bmp");
            Program program(screen, blocked);
            ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(screen); })) << "the sound never started";
            // Taken after the screen file was seen, so the sound began somewhat earlier and would
            // end by itself a little before `soundEnd`.
            const auto sent = Clock::now();
            ASSERT_EQ(::kill(program.pid(), signal.number), 0);
            const auto soundEnd =
                sent + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSoundSeconds));
            // The deadline falls 4.151 - 0.5 = 3.651 seconds after the signal; the half second
            // covers the sound's head start, so that merely playing to the end does not pass.
            ExpectExitedWithZero(program.WaitForEnd(soundEnd - std::chrono::milliseconds(500)));
        }
    }
}

}  // namespace
}  // namespace presentation_test
