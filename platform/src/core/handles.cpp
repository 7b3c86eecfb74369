// Handle values and the registry of tables by kind.
#include "core/handles.h"

#include <array>

namespace platform::core {

std::uint16_t HandleAllocator::Allocate() {
    const std::lock_guard hold(mutex_);
    const unsigned span = static_cast<unsigned>(last_ - first_) + 1;
    for (unsigned tried = 0; tried < span; ++tried) {
        const std::uint16_t candidate = next_;
        next_ = candidate == last_ ? first_ : static_cast<std::uint16_t>(candidate + 1);
        if (!live_.test(candidate)) {
            live_.set(candidate);
            return candidate;
        }
    }
    return 0;
}

void HandleAllocator::Release(std::uint16_t value) {
    const std::lock_guard hold(mutex_);
    live_.reset(value);
}

namespace {
std::atomic<std::uint16_t>& Task() {
    static std::atomic<std::uint16_t> instance{0};
    return instance;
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
