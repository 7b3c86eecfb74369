// The presentation under faults and at length: every platform call that can fail, failed at
// every position of one run in turn, and many runs in a row, each ending with exit code 0 and
// nothing left behind; and a run that fails before it needs the backend, which still does not
// end while the backend is being chosen.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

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

// A driver that tells the display at once, so that the program's start-up need not wait for it,
// and then takes its time before it does not start.
std::promise<void>* g_let_go = nullptr;
std::atomic<bool> g_create_returned = false;

std::unique_ptr<platform::backend::Backend> CreateSlowly() {
    platform::backend::TellDisplay({640, 480}, "slow:1");
    g_let_go->get_future().wait_for(std::chrono::seconds(5));
    g_create_returned = true;
    return nullptr;
}
const platform::backend::Driver kSlowDriver{"sdl2", "starts once let go", CreateSlowly};

// In a process of its own, as the backend is chosen once a run: the window classes cannot be
// registered, so the program ends before it needs the backend. The process exits on its return,
// which must come after the selection: statics the selection uses go as the process exits.
[[noreturn]] void EndEarlyWhileTheBackendIsChosen() {
    platform::backend::RegisterDriver(kSlowDriver);
    platform::testing::OverrideSetting("P16_BACKEND", "sdl2,headless");
    platform::testing::FailCall(Call::RegisterClass, 1);
    std::promise<void> letGo;
    g_let_go = &letGo;
    std::thread later([&letGo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        letGo.set_value();
    });
    const int exitCode = platform::RunProgram(0, nullptr);
    const bool selectionOver = g_create_returned;
    later.join();
    std::exit(exitCode == 0 && selectionOver ? 0 : 1);
}

TEST(PresentationEndingEarly, WaitsForTheBackendsSelectionBeforeItReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndEarlyWhileTheBackendIsChosen(), testing::ExitedWithCode(0), "");
}

}  // namespace
