// The presentation under faults and at length: every platform call that can fail, failed at
// every position of one run in turn, and many runs in a row, each ending with exit code 0 and
// nothing left behind.
#include <array>
#include <string>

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

}  // namespace
