// A backend's word that its display is lost, handed to whatever the run's owner set to end it.
#include <unistd.h>

#include <atomic>

#include "backend/backend.h"
#include "core/error_stream.h"

namespace platform::backend {
namespace {

std::atomic<DisplayLostEnd> displayLostEnd{nullptr};

}  // namespace

void SetDisplayLostEnd(DisplayLostEnd end) { displayLostEnd = end; }

void DisplayLost(const char* display) {
    if (const DisplayLostEnd end = displayLostEnd.load()) end(display);
    core::ErrorStream() << "platform: the connection to display " << (display != nullptr ? display : "?")
                        << " was lost; the program ends\n";
    // No destructors and no atexit handlers: they would tear the backend down on the dead connection.
    ::_exit(1);
}

}  // namespace platform::backend
