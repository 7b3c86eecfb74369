// The count of global memory taken, shared by every thread.
#include "core/memory_ceiling.h"

#include <atomic>
#include <cstdint>

#include "core/cache_line.h"
#include "core/settings.h"

namespace platform::core {
namespace {

// Every thread's allocations write to it.
std::atomic<std::uint64_t>& BytesTaken() {
    static OwnCacheLine<std::atomic<std::uint64_t>> bytes{0};
    return bytes.value;
}

}  // namespace

bool ReserveGlobalMemory(std::size_t bytes) {
    const std::uint64_t limit = CurrentSettings().global_memory_limit;
    const std::uint64_t wanted = bytes;
    std::uint64_t taken = BytesTaken().load(std::memory_order_relaxed);
    do {
        if (wanted > limit || taken > limit - wanted) return false;
    } while (!BytesTaken().compare_exchange_weak(taken, taken + wanted, std::memory_order_relaxed));
    return true;
}

void ReturnGlobalMemory(std::size_t bytes) { BytesTaken().fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace platform::core
