// The host's requests to end the run (SIGINT, SIGTERM, SIGHUP): noted by a signal handler at
// any moment, answered by the platform at its next chance, the way a window manager's close is.
#pragma once

#include <signal.h>

namespace platform::core {

// Installs the handlers, first thing in a program's run, so that no moment of it is left to the
// default action. A signal that the program was started with ignored (nohup, a background job)
// stays ignored; one it was started with blocked is unblocked on the calling thread, which is to
// start every other.
void InstallEndSignalHandlers();

// Blocks the end signals on the calling thread for its lifetime, so that a thread of the
// platform's own started meanwhile leaves them to the program's thread, which answers them. (A
// thread sanitizer runs a handler at the taking thread's next intercepted call, which a thread
// that sleeps in its own wait may not make for seconds.)
class EndSignalsBlocked {
public:
    EndSignalsBlocked();
    ~EndSignalsBlocked();
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

private:
    sigset_t before_;
};

// How many requests have come since the start (or ForgetEndRequests, for tests).
unsigned EndRequests();
inline bool EndRequested() { return EndRequests() != 0; }
void ForgetEndRequests();

}  // namespace platform::core
