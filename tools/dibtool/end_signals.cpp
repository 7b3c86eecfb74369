// SIGINT, SIGTERM and SIGHUP while dibtool writes a file: the new file beside the target is
// removed, the old file stays as it was, and dibtool exits with 128 plus the signal's number.
#include "end_signals.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace dibtool {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only while the end signals are blocked, so the handler never sees half a path.
char temporary[PATH_MAX];
volatile sig_atomic_t haveTemporary = 0;

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kEndSignals) sigaddset(&set, number);
    return set;
}

// Only async-signal-safe calls: unlink and _exit.
void End(int number) {
    if (haveTemporary != 0) ::unlink(temporary);
    ::_exit(128 + number);
}

}  // namespace

void InstallEndSignalHandlers() {
    for (const int number : kEndSignals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = End;
        action.sa_mask = EndSignals();  // one handler at a time
        ::sigaction(number, &action, nullptr);
    }
}

EndSignalsHeld::EndSignalsHeld() {
    const sigset_t set = EndSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
}

EndSignalsHeld::~EndSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

bool RemoveOnEndSignal(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof temporary) return false;
    std::memcpy(temporary, path, length + 1);
    haveTemporary = 1;
    return true;
}

void ForgetOnEndSignal() { haveTemporary = 0; }

}  // namespace dibtool
