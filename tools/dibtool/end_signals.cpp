// SIGINT, SIGTERM and SIGHUP while dibtool writes a file: the new file beside the target is
// removed, the old file stays as it was, and dibtool exits with 128 plus the signal's number.
#include "end_signals.h"

#include <signal.h>
#include <unistd.h>

#include "core/replaced_file.h"

namespace dibtool {
namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kEndSignals) sigaddset(&set, number);
    return set;
}

// Only async-signal-safe calls: unlink and _exit.
void End(int number) {
    platform::core::RemoveNewFilesInFlight();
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

}  // namespace dibtool
