// Handle values and the registry of tables by kind.
#include "core/handles.h"

#include <array>

#include "core/cache_line.h"

namespace platform::core {

namespace {

// Which of an allocator's cursors the calling thread goes round with: threads in the order they
// first allocate, the seventeenth sharing the first's.
std::size_t ThreadCursor(std::size_t cursors) {
    static std::atomic<std::size_t> threadsSeen{0};
    thread_local const std::size_t thread = threadsSeen.fetch_add(1, std::memory_order_relaxed);
    return thread % cursors;
}

}  // namespace

HandleAllocator::HandleAllocator(std::uint16_t first, std::uint16_t last)
    : first_(first), span_(static_cast<std::uint32_t>(last - first) + 1) {
    for (std::size_t i = 0; i < kCursors; ++i) {
        cursors_[i].value.store(static_cast<std::uint32_t>(span_ * i / kCursors), std::memory_order_relaxed);
    }
}

std::uint16_t HandleAllocator::Allocate() {
    Cursor& cursor = cursors_[ThreadCursor(kCursors)];
    const std::uint32_t start = cursor.value.load(std::memory_order_relaxed);
    for (std::uint32_t tried = 0; tried < span_; ++tried) {
        const std::uint32_t offset = (start + tried) % span_;
        const auto candidate = static_cast<std::uint16_t>(first_ + offset);
        std::atomic<std::uint64_t>& word = live_[candidate / 64];
        const std::uint64_t bit = std::uint64_t{1} << (candidate % 64);
        if ((word.load(std::memory_order_relaxed) & bit) != 0) continue;
        // Acquire: what the last holder of the value did to its entry happened before.
        if ((word.fetch_or(bit, std::memory_order_acquire) & bit) != 0) continue;
        cursor.value.store((offset + 1) % span_, std::memory_order_relaxed);
        return candidate;
    }
    return 0;
}

void HandleAllocator::Release(std::uint16_t value) {
    live_[value / 64].fetch_and(~(std::uint64_t{1} << (value % 64)), std::memory_order_release);
}

namespace {
// Read by every Add.
std::atomic<std::uint16_t>& Task() {
    static OwnCacheLine<std::atomic<std::uint16_t>> instance{0};
    return instance.value;
}
}  // namespace

std::uint16_t RunningTask() { return Task().load(std::memory_order_relaxed); }
void SetRunningTask(std::uint16_t instance) { Task().store(instance, std::memory_order_relaxed); }

HandleAllocator& ObjectHandles() {
    static HandleAllocator allocator(0x0010, 0xFFF0);
    return allocator;
}

// File handles stay positive in a signed 16-bit number, and clear of -1.
HandleAllocator& FileHandles() {
    static HandleAllocator allocator(5, 0x7FFF);
    return allocator;
}

namespace {
std::array<const CountedTable*, kHandleKindCount>& Registry() {
    static std::array<const CountedTable*, kHandleKindCount> tables{};
    return tables;
}
}  // namespace

CountedTable::CountedTable(HandleKind kind) { Registry()[static_cast<std::size_t>(kind)] = this; }

const CountedTable* CountedTableOf(HandleKind kind) { return Registry()[static_cast<std::size_t>(kind)]; }

}  // namespace platform::core
