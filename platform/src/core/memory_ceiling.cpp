// The count of global memory taken, shared by every thread, and each thread's credit against it.
#include "core/memory_ceiling.h"

#include <atomic>
#include <cstdint>

#include "core/cache_line.h"
#include "core/settings.h"

namespace platform::core {
namespace {

// What the threads have taken: the bytes in use and the threads' credit.
std::atomic<std::uint64_t>& BytesTaken() {
    static OwnCacheLine<std::atomic<std::uint64_t>> bytes{0};
    return bytes.value;
}

// A thread keeps up to twice this much of the count as credit of its own, taken and given back
// in steps of it, so that small blocks made and freed on one thread touch no line that other
// threads write. Credit counts as taken: a thread alone meets the ceiling at exactly its bytes
// in use, and with several threads a request may be refused while another thread's credit
// would still have held it.
constexpr std::uint64_t kCreditStep = 64 * 1024;

// The calling thread's credit. Plain, so that blocks freed on the main thread after its
// thread-local objects have gone (by static destructors at exit) still find it.
struct Credit {
    std::uint64_t bytes = 0;
    bool closed = false;  // the thread is ending: its frees go to the shared count
};
thread_local Credit credit;

// Gives the thread's credit back as it ends.
struct CreditCloser {
    CreditCloser() = default;
    CreditCloser(const CreditCloser&) = delete;
    CreditCloser& operator=(const CreditCloser&) = delete;
    ~CreditCloser() {
        BytesTaken().fetch_sub(credit.bytes, std::memory_order_relaxed);
        credit.bytes = 0;
        credit.closed = true;
    }
};

// Makes the calling thread give its credit back as it ends.
void CloseCreditAtThreadEnd() { static thread_local const CreditCloser closer; }

// Whether `wanted` more bytes in use keep within the ceiling, with the count at `taken`: what
// the count holds beyond the thread's own credit is in use, or others' credit.
bool Fits(std::uint64_t taken, std::uint64_t wanted, std::uint64_t limit) {
    const std::uint64_t beyondCredit = taken - credit.bytes;
    return wanted <= limit && beyondCredit <= limit - wanted;
}

// Adds `more` to the count when `wanted` fits.
bool Take(std::uint64_t more, std::uint64_t wanted, std::uint64_t limit) {
    std::uint64_t taken = BytesTaken().load(std::memory_order_relaxed);
    do {
        if (!Fits(taken, wanted, limit)) return false;
    } while (!BytesTaken().compare_exchange_weak(taken, taken + more, std::memory_order_relaxed));
    return true;
}

}  // namespace

bool ReserveGlobalMemory(std::size_t bytes) {
    const std::uint64_t limit = CurrentSettings().global_memory_limit;
    const std::uint64_t wanted = bytes;
    if (credit.closed) return Take(wanted, wanted, limit);
    if (wanted <= credit.bytes) {
        // The count stays as it is; it is read for a ceiling set lower since the credit was taken.
        if (!Fits(BytesTaken().load(std::memory_order_relaxed), wanted, limit)) return false;
        credit.bytes -= wanted;
        return true;
    }
    CloseCreditAtThreadEnd();
    const std::uint64_t shortBy = wanted - credit.bytes;
    // A step of credit on top when the ceiling has room for it, else exactly what is missing.
    if (Take(shortBy + kCreditStep, wanted + kCreditStep, limit)) {
        credit.bytes = kCreditStep;
        return true;
    }
    if (!Take(shortBy, wanted, limit)) return false;
    credit.bytes = 0;
    return true;
}

void ReturnGlobalMemory(std::size_t bytes) {
    if (credit.closed) {
        BytesTaken().fetch_sub(bytes, std::memory_order_relaxed);
        return;
    }
    CloseCreditAtThreadEnd();
    credit.bytes += bytes;
    if (credit.bytes > 2 * kCreditStep) {
        BytesTaken().fetch_sub(credit.bytes - kCreditStep, std::memory_order_relaxed);
        credit.bytes = kCreditStep;
    }
}

}  // namespace platform::core
