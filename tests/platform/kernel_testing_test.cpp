// The test support itself: the call record, fault injection by call number, handle counters.
#include "platform/kernel.h"
#include "support/platform_fixture.h"

using platform::testing::Call;
using platform::testing::HandleKind;

namespace {

// Checks the aids that other tests lean on: the record of calls, the injection of failures, and
// the counts of live handles. Calls are counted whether or not they are being recorded, and
// injected failures are chosen by call number.
class TestingSupportTest : public PlatformTest {};

TEST_F(TestingSupportTest, RecordsCallsWithTheirArguments) {
    platform::testing::StartRecording();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1234);
    GlobalFree(block);
    platform::testing::StopRecording();
    GlobalFree(block);  // not recorded

    const auto& calls = platform::testing::RecordedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, Call::GlobalAlloc);
    EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{GMEM_MOVEABLE, 1234}));
    EXPECT_EQ(calls[1].call, Call::GlobalFree);
    EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{block}));
    EXPECT_EQ(platform::testing::CallName(Call::_hread), "_hread");
    // Two, although one free was recorded: counting goes on after StopRecording.
    EXPECT_EQ(platform::testing::CallCount(Call::GlobalFree), 2u);
}

TEST_F(TestingSupportTest, FailsExactlyTheCallsAsked) {
    // Starting at call 2, two calls in a row fail, so of five allocations the second and third
    // give 0.
    platform::testing::FailCall(Call::GlobalAlloc, 2, 2);
    std::vector<bool> succeeded;
    for (int i = 0; i < 5; ++i) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
        succeeded.push_back(block != 0);
        GlobalFree(block);
    }
    EXPECT_EQ(succeeded, (std::vector<bool>{true, false, false, true, true}));
}

TEST_F(TestingSupportTest, CountsLiveHandlesPerKind) {
    // Global blocks are measured against what was live at the start, while local ones are expected
    // to start from none.
    const std::size_t before = platform::testing::LiveHandles(HandleKind::GlobalBlock);
    const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 4);
    const HLOCAL b = LocalAlloc(LMEM_ZEROINIT, 4);
    EXPECT_EQ(platform::testing::LiveHandles(HandleKind::GlobalBlock), before + 1);
    EXPECT_EQ(platform::testing::LiveHandles(HandleKind::LocalBlock), 1u);
    EXPECT_NE(a, b) << "one space of handle values for every kind";
    GlobalFree(a);
    LocalFree(b);
}

}  // namespace
