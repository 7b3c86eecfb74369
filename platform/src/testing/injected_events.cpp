// Events that tests inject; they wait in the core's queue like events from a host.
#include "backend/events.h"
#include "platform/testing.h"

namespace platform::testing {

// Turns each injected action into backend events and posts them in the order a host would deliver
// them, for the code that drains the queue to handle later.
void InjectActivate(std::uint16_t window, std::uint16_t state) {
    backend::PostEvent(backend::Event{backend::EventKind::Activation, window, state, 0, 0, false});
}

// A double click is four events: down, up, down with the double-click flag set, up. Coordinates
// are narrowed to 16 bits, so values outside -32768 to 32767 wrap: 70000 arrives as 4464.
void InjectClick(int x, int y, bool doubleClick) {
    const auto sx = static_cast<std::int16_t>(x);
    const auto sy = static_cast<std::int16_t>(y);
    backend::PostEvent(backend::Event{backend::EventKind::ButtonDown, 0, 0, sx, sy, false});
    backend::PostEvent(backend::Event{backend::EventKind::ButtonUp, 0, 0, sx, sy, false});
    if (!doubleClick) return;
    backend::PostEvent(backend::Event{backend::EventKind::ButtonDown, 0, 0, sx, sy, true});
    backend::PostEvent(backend::Event{backend::EventKind::ButtonUp, 0, 0, sx, sy, false});
}

void InjectClose(std::uint16_t window) {
    backend::PostEvent(backend::Event{backend::EventKind::Close, window, 0, 0, 0, false});
}

// One Key event stands for the whole keystroke; no separate release is posted.
void InjectKey(std::uint16_t virtualKey) {
    backend::Event event{backend::EventKind::Key, 0, 0, 0, 0, false};
    event.key = virtualKey;
    backend::PostEvent(event);
}

std::size_t PendingEvents() { return backend::PendingEventCount(); }

}  // namespace platform::testing
