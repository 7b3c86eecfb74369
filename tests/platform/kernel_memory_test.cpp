// Global and local memory: zero-filled blocks, locks, resizes that move, and failures.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "support/platform_fixture.h"

using platform::testing::Call;
using platform::testing::HandleKind;

namespace {

// Drives the handle-based global and local allocators from the outside. A typical test allocates a
// block, locks it to reach its bytes, checks or writes them, unlocks and frees, and judges the
// outcome by return values and by the lock counters of platform::testing. A result of 0 means
// success from a free but failure from an allocation or a resize. A block must be unlocked before
// it can be resized or freed, so the order of these calls matters. Injected failures are picked by
// the number of a call, so earlier calls of the same kind count as well.
class GlobalMemoryTest : public PlatformTest {};

// A count of 0 gives true without reading a byte; the resize loop relies on this when a block
// shrinks and nothing was added.
bool AllZero(const BYTE* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST_F(GlobalMemoryTest, BlocksAreZeroFilledAndMayExceed64K) {
    // 196615 bytes: three full runs of 64 KiB and 7 bytes more, so the zero check crosses each
    // boundary and ends at an uneven length.
    const DWORD size = 3u * 65536u + 7u;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, 0);
    EXPECT_EQ(GlobalSize(block), size);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(AllZero(bytes, size));
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::GlobalBlock), 1u);
    // FALSE says that the lock count reached zero, not that the call failed. Without this unlock
    // the free below would be refused.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(GlobalMemoryTest, LocksNestAndAreCounted) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(GlobalLock(block), nullptr);
    ASSERT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::GlobalBlock), 2u);
    EXPECT_TRUE(GlobalUnlock(block));  // still locked once
    EXPECT_FALSE(GlobalUnlock(block));
    // One unlock too many answers FALSE just as the last real one did, so the return value alone
    // does not tell the two apart.
    EXPECT_FALSE(GlobalUnlock(block));  // nothing left to unlock
    EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(GlobalMemoryTest, ResizeKeepsContentsZeroFillsGrowthAndGivesTheHandleToUse) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abcd", 4);
    // The resize needs this: a block that is still locked is refused, as
    // FailedResizeLeavesTheOldBlockAllocated shows.
    GlobalUnlock(block);

    const HGLOBAL grown = GlobalReAlloc(block, 70000, 0);
    ASSERT_NE(grown, 0);
    EXPECT_EQ(GlobalSize(grown), 70000u);
    EXPECT_EQ(GlobalLock(block), nullptr) << "the old handle is gone once a new one is returned";
    auto* bytes = static_cast<BYTE*>(GlobalLock(grown));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    // The first 4 bytes are the old contents; the 69996 after them are growth and must read as
    // zero.
    EXPECT_TRUE(AllZero(bytes + 4, 70000 - 4));
    GlobalUnlock(grown);

    const HGLOBAL shrunk = GlobalReAlloc(grown, 2, 0);
    ASSERT_NE(shrunk, 0);
    EXPECT_EQ(std::memcmp(GlobalLock(shrunk), "ab", 2), 0);
    GlobalUnlock(shrunk);
    EXPECT_EQ(GlobalFree(shrunk), 0);
}

// Blocks of 2 MiB and more come from the kernel, smaller ones from the heap: resizes across that
// line, both ways, keep the bytes, zero-fill what grows, and give every block back.
TEST_F(GlobalMemoryTest, ResizesAcrossTheLargeBlockSizeKeepTheBytes) {
    // Since 31 is odd, 256 neighbouring indexes give 256 different bytes before the pattern
    // repeats: index 0 gives 7, index 1 gives 38, index 8 gives 255. A copy displaced by less than
    // 256 bytes therefore shows.
    const auto patternAt = [](DWORD i) { return static_cast<BYTE>(i * 31u + 7u); };
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
    DWORD size = 16;
    // Starting from 16 bytes, each step crosses the 2 MiB line: up to 3 MiB + 5, down to one byte
    // below the line, up onto it exactly, down to 64, and up to 5 MiB + 4097.
    for (const DWORD next : {(3u << 20) + 5u, (2u << 20) - 1u, 2u << 20, 64u, (5u << 20) + 4097u}) {
        SCOPED_TRACE(next);
        auto* bytes = static_cast<BYTE*>(GlobalLock(block));
        // The pattern is written over the whole current size each round, so bytes that were
        // zero-filled growth last time also have contents to keep in the next resize.
        for (DWORD i = 0; i < size; ++i) bytes[i] = patternAt(i);
        GlobalUnlock(block);
        block = GlobalReAlloc(block, next, 0);
        ASSERT_NE(block, 0);
        bytes = static_cast<BYTE*>(GlobalLock(block));
        const DWORD kept = std::min(size, next);
        // Wrong bytes are counted first and checked once, so a bad copy gives one failure with a
        // total instead of one for each byte.
        DWORD wrong = 0;
        for (DWORD i = 0; i < kept; ++i) wrong += bytes[i] != patternAt(i) ? 1u : 0u;
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(AllZero(bytes + kept, next - kept));
        GlobalUnlock(block);
        size = next;
    }
    EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(GlobalMemoryTest, FailedResizeLeavesTheOldBlockAllocated) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    // The lock taken here stays held through the first resize, which must be refused because of
    // it.
    std::memcpy(GlobalLock(block), "12345678", 8);

    EXPECT_EQ(GlobalReAlloc(block, 16, 0), 0) << "a locked block is not resized";
    GlobalUnlock(block);
    // Call 2, because the refused resize of the locked block was already counted as call 1. The
    // third resize is not injected and fails for its size alone.
    platform::testing::FailCall(Call::GlobalReAlloc, 2);
    EXPECT_EQ(GlobalReAlloc(block, 16, 0), 0) << "injected failure";
    EXPECT_EQ(GlobalReAlloc(block, 0xFFFFFFFFu, 0), 0) << "more than the heap holds";

    EXPECT_EQ(GlobalSize(block), 8u);
    EXPECT_EQ(std::memcmp(GlobalLock(block), "12345678", 8), 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(GlobalMemoryTest, UnknownLockedAndStaleHandlesAreRefused) {
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalSize(0x1234), 0u);
    // A free that is refused hands back the handle it was given. The locked block and the second
    // free below are judged by the same rule.
    EXPECT_EQ(GlobalFree(0x1234), 0x1234);

    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalLock(block);
    EXPECT_EQ(GlobalFree(block), block) << "a locked block is not freed";
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), 0);
    EXPECT_EQ(GlobalFree(block), block) << "freed twice";

    // A freed value is not handed out again at once, so a stale handle names nothing.
    const HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(next, block);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(next), 0);
}

TEST_F(GlobalMemoryTest, OversizedAndInjectedAllocationsFail) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFF0u), 0);
    platform::testing::FailCall(Call::GlobalAlloc, 2);
    const HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);  // call 2 counts the oversized one as 1
    EXPECT_EQ(first, 0);
    // Only call 2 was to fail, so this third allocation goes through.
    const HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(second, 0);
    GlobalFree(second);
}

// Global memory, resources and bitmaps share one ceiling; what is given back makes room again.
TEST_F(GlobalMemoryTest, TheCeilingRefusesWhatWouldPassItAndRoomComesBack) {
    platform::testing::OverrideSetting("P16_GLOBAL_MEMORY", "1M");
    const DWORD most = 1u << 20;
    // This takes 1047576 of the 1048576 bytes and leaves room for exactly 1000, so asking for 1001
    // fails and asking for 1000 fits.
    const HGLOBAL all = GlobalAlloc(GMEM_MOVEABLE, most - 1000);
    ASSERT_NE(all, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1001), 0) << "one byte past the ceiling";
    const HGLOBAL last = GlobalAlloc(GMEM_MOVEABLE, 1000);
    EXPECT_NE(last, 0) << "up to the ceiling exactly";
    EXPECT_EQ(GlobalReAlloc(last, 2000, 0), 0);
    EXPECT_EQ(GlobalSize(last), 1000u) << "a refused resize leaves the block";
    EXPECT_EQ(CreateBitmap(16, 16, 1, 24, nullptr), 0) << "a bitmap's pixels are global memory too";
    HLOCAL local = LocalAlloc(LMEM_ZEROINIT, 4000);
    EXPECT_NE(local, 0) << "local memory is the instance's own";
    LocalFree(local);

    // Only the 1000 bytes of `last` remain in use, so growing it to 524288 fits, with room left
    // for the bitmap that was refused before.
    GlobalFree(all);
    const HGLOBAL grown = GlobalReAlloc(last, most / 2, 0);
    EXPECT_NE(grown, 0);
    const HBITMAP bitmap = CreateBitmap(16, 16, 1, 24, nullptr);
    EXPECT_NE(bitmap, 0);
    DeleteObject(bitmap);
    GlobalFree(grown);
    platform::testing::ClearSettingOverrides();
}

TEST_F(GlobalMemoryTest, HmemcpyCopiesAcross64KBoundaries) {
    // Long enough to pass three 64 KiB boundaries, at 65536, 131072 and 196608.
    const DWORD size = 200000;
    const HGLOBAL from = GlobalAlloc(GMEM_MOVEABLE, size);
    const HGLOBAL to = GlobalAlloc(GMEM_MOVEABLE, size);
    auto* source = static_cast<BYTE*>(GlobalLock(from));
    for (DWORD i = 0; i < size; ++i) source[i] = static_cast<BYTE>(i * 7u);
    auto* target = static_cast<BYTE*>(GlobalLock(to));
    hmemcpy(target, source, static_cast<LONG>(size));
    EXPECT_EQ(std::memcmp(source, target, size), 0);
    GlobalUnlock(from);
    GlobalUnlock(to);
    GlobalFree(from);
    GlobalFree(to);
}

class LocalMemoryTest : public PlatformTest {};

TEST_F(LocalMemoryTest, ZeroInitialisedBlocksLockAndFree) {
    const HLOCAL block = LocalAlloc(LMEM_ZEROINIT, 1000);
    ASSERT_NE(block, 0);
    EXPECT_EQ(LocalSize(block), 1000u);
    auto* bytes = static_cast<BYTE*>(LocalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(AllZero(bytes, 1000));
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::LocalBlock), 1u);
    LocalUnlock(block);
    EXPECT_EQ(LocalFree(block), 0);
    EXPECT_EQ(LocalFree(block), block);

    // The allocation at the top of this test was call 1, so the next one is the call that fails.
    platform::testing::FailCall(Call::LocalAlloc, 2);
    EXPECT_EQ(LocalAlloc(LMEM_ZEROINIT, 8), 0);
}

}  // namespace
