// The end of a run whose backend has lost its display.
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "backend/backend.h"
#include "kernel/instance_registry.h"

namespace platform::backend {
namespace {

std::atomic<int> lostDisplayExitStatus{1};

}  // namespace

void SetLostDisplayExitStatus(int status) { lostDisplayExitStatus = status; }

void EndOnLostDisplay(const char* display) {
    std::cerr << "platform: the connection to display " << (display != nullptr ? display : "?")
              << " was lost; the program ends\n";
    // The record would make the next run on this display look for classes of a process that is gone.
    kernel::LeaveRegistry();
    // No destructors and no atexit handlers: they would tear the backend down on the dead
    // connection. Leak checking goes too, with the memory the process still holds.
    ::_exit(lostDisplayExitStatus);
}

}  // namespace platform::backend
