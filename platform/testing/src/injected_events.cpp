// Events that tests inject; they wait in the core's queue like events from a host.
#include "backend/events.h"
#include "platform/testing.h"

namespace platform::testing {

void InjectFocus(std::uint16_t window, bool gained) { backend::PostEvent(backend::FocusEvent(window, gained)); }

void InjectClick(int x, int y, bool doubleClick) {
    const auto sx = static_cast<std::int16_t>(x);
    const auto sy = static_cast<std::int16_t>(y);
    backend::PostEvent(backend::PointerEvent(true, sx, sy));
    backend::PostEvent(backend::PointerEvent(false, sx, sy));
    if (!doubleClick) return;
    backend::PostEvent(backend::PointerEvent(true, sx, sy, true));
    backend::PostEvent(backend::PointerEvent(false, sx, sy));
}

void InjectClose(std::uint16_t window) { backend::PostEvent(backend::CloseEvent(window)); }

// A virtual-key code as the host's key that makes it; codes of other keys are not injected.
void InjectKey(std::uint16_t virtualKey) {
    char key = 0;
    if (virtualKey == 0x1B) key = backend::kEscapeKey;
    if ((virtualKey >= '0' && virtualKey <= '9')) key = static_cast<char>(virtualKey);
    if (virtualKey >= 'A' && virtualKey <= 'Z') key = static_cast<char>(virtualKey - 'A' + 'a');
    if (key != 0) backend::PostEvent(backend::KeyEvent(key));
}

std::size_t PendingEvents() { return backend::PendingEventCount(); }

}  // namespace platform::testing
