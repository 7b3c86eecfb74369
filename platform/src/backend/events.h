// The queue of input events that backends (and tests) hand to the core, and the window system drains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::backend {

enum class EventKind : std::uint8_t {
    Activation,  // a top-level window gains or loses activation
    ButtonDown,  // the left mouse button, at a screen position
    ButtonUp,
    Close,  // the host asks for a window to close
    Key,    // a key pressed, for the active window
};

struct Event {
    EventKind kind = EventKind::Activation;
    std::uint16_t window = 0;            // Activation, Close: the window (HWND); Close 0: the active one
    std::uint16_t activation_state = 0;  // Activation: WA_INACTIVE 0, WA_ACTIVE 1, WA_CLICKACTIVE 2
    std::int16_t x = 0;                  // buttons: screen coordinates
    std::int16_t y = 0;
    bool double_click = false;  // ButtonDown: the second press of a double click
    std::uint16_t key = 0;      // Key: the virtual-key code
};

void PostEvent(const Event& event);
// The oldest event, after the backend has added what the host has for the program; nothing when
// the queue is empty.
std::optional<Event> TakeEvent();
// Drops every queued event.
void ClearEvents();
std::size_t PendingEventCount();

}  // namespace platform::backend
