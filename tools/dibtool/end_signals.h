// SIGINT, SIGTERM and SIGHUP while dibtool writes a file: the new file beside the target is
// removed, the old file stays as it was, and dibtool exits with 128 plus the signal's number.
#pragma once

namespace dibtool {

// Installs the handlers; a signal that was ignored when dibtool started (nohup, a background job
// of a shell without job control) stays ignored. The platform's replaced file keeps the record
// of the new files that the handlers remove, blocking these signals on the writing thread while
// a file enters or leaves it.
void InstallEndSignalHandlers();

}  // namespace dibtool
