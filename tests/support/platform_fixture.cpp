// Counter snapshots taken around every test.
#include "support/platform_fixture.h"

#include <string>

using platform::testing::HandleKind;

namespace {
// Brackets every test of a derived fixture with a count of live handles and held locks for each
// kind. SetUp stores the counts and TearDown expects the same ones, so a test is judged by what it
// changed, not by absolute totals.
constexpr const char* kKindNames[] = {"global blocks",   "local blocks", "files",   "resources",
                                      "instances",       "bitmaps",      "brushes", "palettes",
                                      "device contexts", "windows",      "icons",   "cursors"};
// The names are indexed by the numeric value of HandleKind. This checks their number but not their
// order, so a new kind needs its name at the matching position.
static_assert(std::size(kKindNames) == platform::testing::kHandleKindCount);
}  // namespace

void PlatformTest::SetUp() {
    platform::testing::ResetCalls();
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        handles_[kind] = platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        locks_[kind] = platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
}

void PlatformTest::TearDown() {
    platform::testing::ResetCalls();
    platform::testing::StopRecording();
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        EXPECT_EQ(platform::testing::LiveHandles(static_cast<HandleKind>(kind)), handles_[kind])
            << "live " << kKindNames[kind] << " after the test";
        EXPECT_EQ(platform::testing::HeldLocks(static_cast<HandleKind>(kind)), locks_[kind])
            << "locks held on " << kKindNames[kind] << " after the test";
    }
}
