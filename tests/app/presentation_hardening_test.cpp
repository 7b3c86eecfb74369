// The presentation under faults and at length: every platform call that can fail, failed at
// every position of one run in turn, and many runs in a row, each ending with exit code 0 and
// nothing left behind; and one run's backend, started first and torn down last, its display
// used on the program's thread only.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "presentation_support.h"

using platform::testing::Call;
using platform::testing::HandleKind;
using presentation_test::PresentationTest;

namespace {

// The calls that can fail for want of something: memory, locks, palettes, bitmaps, device
// contexts, classes, windows, resources and the audio device.
constexpr std::array kFailingCalls = {
    Call::GlobalAlloc,        Call::GlobalReAlloc,
    Call::GlobalLock,         Call::LocalAlloc,
    Call::LocalLock,          Call::FindResource,
    Call::LoadResource,       Call::LockResource,
    Call::SizeofResource,     Call::CreatePalette,
    Call::SelectPalette,      Call::RealizePalette,
    Call::CreateBitmap,       Call::CreateCompatibleBitmap,
    Call::CreateDIBitmap,     Call::CreateSolidBrush,
    Call::GetStockObject,     Call::GetDC,
    Call::CreateCompatibleDC, Call::SelectObject,
    Call::BeginPaint,         Call::StretchBlt,
    Call::RegisterClass,      Call::LoadIcon,
    Call::LoadCursor,         Call::CreateWindow,
    Call::ShowWindow,         Call::SetWindowPos,
    Call::UpdateWindow,       Call::sndPlaySound,
    Call::OpenAudioDevice,
};

struct Counters {
    std::array<std::size_t, platform::testing::kHandleKindCount> handles{};
    std::array<std::size_t, platform::testing::kHandleKindCount> locks{};
    bool operator==(const Counters&) const = default;
};

Counters Snapshot() {
    Counters counters;
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        counters.handles[kind] = platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        counters.locks[kind] = platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
    return counters;
}

class PresentationHardeningTest : public PresentationTest {};

TEST_F(PresentationHardeningTest, EveryFailureAtEveryPositionEndsWithExitCodeZero) {
    platform::testing::ResetCalls();
    ASSERT_EQ(Run(), 0);
    std::array<unsigned, kFailingCalls.size()> counts{};
    for (std::size_t i = 0; i < kFailingCalls.size(); ++i) counts[i] = platform::testing::CallCount(kFailingCalls[i]);
    const Counters before = Snapshot();

    unsigned runs = 0;
    for (std::size_t i = 0; i < kFailingCalls.size(); ++i) {
        const std::string name(platform::testing::CallName(kFailingCalls[i]));
        for (unsigned nth = 1; nth <= counts[i]; ++nth) {
            platform::testing::ResetCalls();
            platform::testing::FailCall(kFailingCalls[i], nth);
            EXPECT_EQ(Run(), 0) << name << " call " << nth << " failing";
            platform::testing::WaitUntilAudioIdle();
            EXPECT_EQ(Snapshot(), before) << name << " call " << nth << " failing left handles or locks";
            ++runs;
        }
    }
    EXPECT_GT(runs, 20u) << "the sweep reached the calls of a run";
}

TEST_F(PresentationHardeningTest, ManyRunsInARowLeaveTheCountersFlat) {
    ASSERT_EQ(Run(), 0);
    const Counters before = Snapshot();
    for (int run = 0; run < 200; ++run) {
        ASSERT_EQ(Run(), 0) << "run " << run;
        ASSERT_TRUE(sound_started_) << "run " << run;
    }
    platform::testing::WaitUntilAudioIdle();
    EXPECT_EQ(Snapshot(), before);
}

// A backend that notes, in order, what it is asked to do and on which thread, so that a run's
// start and teardown can be checked from outside.
struct BackendLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::thread::id program_thread;
    bool display_calls_elsewhere = false;  // a display or input hook off the program's thread
    std::atomic<bool> ended = false;
    std::atomic<bool> audio_after_end = false;

    void Note(const std::string& call, bool display) {
        const std::lock_guard lock(mutex);
        calls.push_back(call);
        if (display && std::this_thread::get_id() != program_thread) display_calls_elsewhere = true;
    }
};
BackendLog* g_log = nullptr;

class LoggingBackend final : public platform::backend::Backend {
public:
    LoggingBackend() { g_log->Note("created", true); }
    ~LoggingBackend() override {
        g_log->Note("destroyed", true);
        g_log->ended = true;
    }
    void Arrange(const platform::backend::WindowLayout&) override { g_log->Note("Arrange", true); }
    void UpdateWindow(std::uint16_t, const platform::backend::WindowPixels&) override { g_log->Note("Update", true); }
    void Present() override { g_log->Note("Present", true); }
    void PumpEvents() override { g_log->Note("PumpEvents", true); }
    bool OpenAudio(const platform::backend::AudioFormat&) override {
        g_log->Note("OpenAudio", false);
        return true;
    }
    void QueueAudio(std::span<const std::uint8_t> frames) override { queued_ += frames.size(); }
    std::uint64_t FramesHeard() override {
        if (g_log->ended) g_log->audio_after_end = true;
        return queued_;  // heard as soon as queued: the sound is 8-bit mono
    }
    void CloseAudio() override { g_log->Note("CloseAudio", false); }

private:
    std::atomic<std::uint64_t> queued_ = 0;
};

std::unique_ptr<platform::backend::Backend> CreateLogging() { return std::make_unique<LoggingBackend>(); }
const platform::backend::Driver kLoggingDriver{"sdl2", "notes what it is asked", CreateLogging};

// In a process of its own, as the driver stands in for the real one for the whole process.
[[noreturn]] void RunWithTheLoggingBackend() {
    BackendLog log;
    log.program_thread = std::this_thread::get_id();
    g_log = &log;
    platform::backend::RegisterDriver(kLoggingDriver);
    platform::testing::OverrideSetting("P16_BACKEND", "sdl2");
    const int exitCode = platform::RunProgram(0, nullptr);
    const std::vector<std::string>& calls = log.calls;
    const auto first = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    const auto last = [&](const char* call) {
        return calls.rend() - std::find(calls.rbegin(), calls.rend(), call) - 1;
    };
    int status = 0;
    if (exitCode != 0) status = 10;
    if (calls.empty() || calls.front() != "created" || calls.back() != "destroyed")
        status = 11;  // started first, ended last
    if (std::count(calls.begin(), calls.end(), "destroyed") != 1) status = 12;
    if (first("Present") >= static_cast<std::ptrdiff_t>(calls.size()) || first("OpenAudio") >= last("CloseAudio")) {
        status = 13;  // shown, and the sound played
    }
    if (log.display_calls_elsewhere) status = 14;
    if (log.audio_after_end) status = 15;  // the mixer outlived the backend
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the case's own process, whose run has ended
    std::exit(status);
}

TEST(PresentationRun, StartsTheBackendFirstAndEndsItLastOnTheProgramsThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithTheLoggingBackend(), testing::ExitedWithCode(0), "");
}

}  // namespace
