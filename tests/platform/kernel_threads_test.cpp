// Global memory on several threads at once: owners allocate, fill, resize and free blocks of
// their own while another thread keeps trying the handles they have freed; threads that fill
// the ceiling together.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "support/platform_fixture.h"

namespace {

class GlobalMemoryThreadsTest : public PlatformTest {};

// Handles that their owners have freed, for the third thread to try.
class StaleHandles {
public:
    void Add(HGLOBAL handle) {
        const std::lock_guard hold(mutex_);
        handles_.push_back(handle);
    }
    std::vector<HGLOBAL> Snapshot() const {
        const std::lock_guard hold(mutex_);
        return handles_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<HGLOBAL> handles_;
};

// Seventeen owners: more than the allocator has cursors, so that at least two owners take their
// values from one cursor and race for the same values and table pages. Each owner's rounds take
// 300 handles, well inside the stretch of values that a cursor goes through before it comes near
// another's: no value freed in the test is handed out again during it, so every freed handle
// stays stale.
constexpr int kOwners = 17;
constexpr int kRounds = 100;

BYTE Fill(int thread, int round, int block) { return static_cast<BYTE>(thread * 97 + round * 7 + block + 1); }

bool Holds(HGLOBAL block, DWORD filled, BYTE fill, DWORD size) {
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    if (bytes == nullptr) return false;
    const bool same = std::all_of(bytes, bytes + filled, [&](BYTE b) { return b == fill; }) &&
                      std::all_of(bytes + filled, bytes + size, [](BYTE b) { return b == 0; });
    GlobalUnlock(block);
    return same && GlobalSize(block) == size;
}

// One owner's rounds: two blocks filled with bytes of their own, the first grown (a new handle),
// both checked and freed. The first round that goes wrong, or an empty string.
std::string OwnBlocks(int thread, StaleHandles& stale) {
    for (int round = 0; round < kRounds; ++round) {
        const std::string at = " in round " + std::to_string(round);
        HGLOBAL blocks[2]{};
        const DWORD sizes[2] = {static_cast<DWORD>(24 + round % 5 * 40), static_cast<DWORD>(8 + thread)};
        for (int i = 0; i < 2; ++i) {
            blocks[i] = GlobalAlloc(GMEM_MOVEABLE, sizes[i]);
            auto* bytes = static_cast<BYTE*>(GlobalLock(blocks[i]));
            if (bytes == nullptr) return "no block" + at;
            std::fill(bytes, bytes + sizes[i], Fill(thread, round, i));
            GlobalUnlock(blocks[i]);
        }
        const HGLOBAL grown = GlobalReAlloc(blocks[0], sizes[0] * 2, 0);
        if (grown == 0) return "no resize" + at;
        stale.Add(blocks[0]);
        if (!Holds(grown, sizes[0], Fill(thread, round, 0), sizes[0] * 2)) return "grown block changed" + at;
        if (!Holds(blocks[1], sizes[1], Fill(thread, round, 1), sizes[1])) return "block changed" + at;
        for (HGLOBAL block : {grown, blocks[1]}) {
            if (GlobalFree(block) != 0) return "not freed" + at;
            stale.Add(block);
        }
    }
    return {};
}

// Every call on a stale handle gives its failure result; the number of calls that did not.
int TryStale(const std::vector<HGLOBAL>& handles) {
    int accepted = 0;
    for (HGLOBAL handle : handles) {
        accepted += GlobalLock(handle) != nullptr;
        accepted += GlobalUnlock(handle) != FALSE;
        accepted += GlobalSize(handle) != 0;
        accepted += GlobalReAlloc(handle, 64, 0) != 0;
        accepted += GlobalFree(handle) != handle;
    }
    return accepted;
}

TEST_F(GlobalMemoryThreadsTest, OwnersKeepTheirBytesWhileTheirFreedHandlesAreRefusedElsewhere) {
    StaleHandles stale;
    std::atomic<bool> ownersDone{false};
    std::atomic<int> accepted{0};
    std::atomic<int> passes{0};
    std::thread prober([&] {
        while (!ownersDone.load()) {
            accepted += TryStale(stale.Snapshot());
            ++passes;
        }
        accepted += TryStale(stale.Snapshot());
    });
    std::vector<std::string> failures(kOwners);
    std::vector<std::thread> owners;
    for (int thread = 0; thread < kOwners; ++thread) {
        owners.emplace_back([&, thread] { failures[static_cast<std::size_t>(thread)] = OwnBlocks(thread, stale); });
    }
    for (std::thread& owner : owners) owner.join();
    ownersDone = true;
    prober.join();

    for (std::size_t owner = 0; owner < failures.size(); ++owner) EXPECT_EQ(failures[owner], "") << "owner " << owner;
    EXPECT_EQ(stale.Snapshot().size(), std::size_t{3} * kOwners * kRounds);
    EXPECT_EQ(accepted.load(), 0) << "calls on stale handles that did not fail";
    EXPECT_GT(passes.load(), 0);
}

// Each thread takes blocks until the ceiling refuses one. Together they never pass it, and once
// they have ended what they held is all given back: one block as large as the ceiling fits.
TEST_F(GlobalMemoryThreadsTest, ThreadsFillingTheCeilingTogetherNeverPassItAndLeaveItWhole) {
    platform::testing::OverrideSetting("P16_GLOBAL_MEMORY", "1M");
    constexpr DWORD kCeiling = 1u << 20;
    constexpr DWORD kBlock = 40 * 1024;
    std::vector<HGLOBAL> held[2];
    std::size_t filled[2]{};
    std::latch bothRefused(2);
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < 2; ++thread) {
        threads.emplace_back([&, thread] {
            std::vector<HGLOBAL>& blocks = held[thread];
            while (const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kBlock)) blocks.push_back(block);
            filled[thread] = blocks.size();
            bothRefused.arrive_and_wait();
            // One freed on the thread itself, whose bytes it may keep at hand for its next block.
            if (!blocks.empty() && GlobalFree(blocks.back()) == 0) blocks.pop_back();
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::size_t blocks = filled[0] + filled[1];
    EXPECT_LE(blocks * kBlock, kCeiling);
    EXPECT_GT(blocks * kBlock, kCeiling / 2) << "refused long before the ceiling";
    for (const std::vector<HGLOBAL>& mine : held) {
        for (HGLOBAL block : mine) EXPECT_EQ(GlobalFree(block), 0);
    }

    const HGLOBAL whole = GlobalAlloc(GMEM_MOVEABLE, kCeiling);
    EXPECT_NE(whole, 0) << "the ended threads kept some of the ceiling";
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0);
    GlobalFree(whole);
    platform::testing::ClearSettingOverrides();
}

}  // namespace
