// The queue of input events that backends (and tests) hand to the core, and the window system drains.
// The events are the host's, in its own plain terms; the window system turns them into messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::backend {

enum class EventKind : std::uint8_t {
    Focus,        // a top-level window's host window gains or loses the keyboard focus
    PointerDown,  // the primary pointer button, at a screen position
    PointerUp,
    Key,    // a key pressed, for the window with the keyboard
    Close,  // the host asks for a window to close
};

// The key that Escape stands for in Event::key; letters and digits are their characters.
inline constexpr char kEscapeKey = '\x1b';

struct Event {
    EventKind kind = EventKind::Focus;
    std::uint16_t window = 0;  // Focus, Close: the window (HWND); Close 0: none named (a signal)
    bool gained = false;       // Focus: gained, else lost
    std::int16_t x = 0;        // pointer: screen coordinates
    std::int16_t y = 0;
    bool double_click = false;  // PointerDown: the second press of a double click
    char key = 0;               // Key: a lower-case letter, a digit or kEscapeKey
};

inline Event FocusEvent(std::uint16_t window, bool gained) {
    Event event{EventKind::Focus};
    event.window = window;
    event.gained = gained;
    return event;
}
inline Event PointerEvent(bool down, std::int16_t x, std::int16_t y, bool doubleClick = false) {
    Event event{down ? EventKind::PointerDown : EventKind::PointerUp};
    event.x = x;
    event.y = y;
    event.double_click = doubleClick;
    return event;
}
inline Event KeyEvent(char key) {
    Event event{EventKind::Key};
    event.key = key;
    return event;
}
inline Event CloseEvent(std::uint16_t window) {
    Event event{EventKind::Close};
    event.window = window;
    return event;
}

void PostEvent(const Event& event);
// The oldest event, after the backend has added what the host has for the program; nothing when
// the queue is empty.
std::optional<Event> TakeEvent();
// Drops every queued event.
void ClearEvents();
std::size_t PendingEventCount();

}  // namespace platform::backend
