// SIGINT, SIGTERM and SIGHUP while dibtool writes a file: the new file beside the target is
// removed, the old file stays as it was, and dibtool exits with 128 plus the signal's number.
#pragma once

#include <signal.h>

namespace dibtool {

// Installs the handlers; a signal that was ignored when dibtool started (nohup, a background job
// of a shell without job control) stays ignored. dibtool writes its files on one thread: the
// handlers rely on EndSignalsHeld blocking them on that thread.
void InstallEndSignalHandlers();

// The end signals blocked for the life of the object, so that a temporary file and the record
// of it that the handler reads appear, and go, together.
class EndSignalsHeld {
public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// The one file the handler removes (an EndSignalsHeld must be alive): false when the path does
// not fit the handler's fixed buffer. ForgetOnEndSignal once the file is renamed or removed.
bool RemoveOnEndSignal(const char* path);
void ForgetOnEndSignal();

}  // namespace dibtool
