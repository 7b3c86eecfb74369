// The signal handlers behind core::EndRequests: they only count, which is safe at any moment.
#include "core/end_request.h"

#include <signal.h>

#include <atomic>

namespace platform::core {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<unsigned> requests{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted from a signal handler");

void CountRequest(int /*signal*/) { requests.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

void InstallEndSignalHandlers() {
    sigset_t handled;
    sigemptyset(&handled);
    for (const int number : kEndSignals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = CountRequest;
        action.sa_flags = SA_RESTART;  // host calls go on; the platform looks at the count itself
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
        sigaddset(&handled, number);
    }
    // A program started with these signals blocked (the mask is inherited across exec) would
    // otherwise never take them, and play its sound to the end; the threads started later
    // inherit this thread's mask.
    ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

EndSignalsBlocked::EndSignalsBlocked() {
    sigset_t ends;
    sigemptyset(&ends);
    for (const int number : kEndSignals) sigaddset(&ends, number);
    ::pthread_sigmask(SIG_BLOCK, &ends, &before_);
}

EndSignalsBlocked::~EndSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

unsigned EndRequests() { return requests.load(std::memory_order_relaxed); }

void ForgetEndRequests() { requests.store(0, std::memory_order_relaxed); }

}  // namespace platform::core
