// Input from the backend, in the host's plain terms, turned into the window system's: focus into
// activation, pointer presses into mouse messages for the window under the point, keys into
// virtual-key codes for the active window, and the host's requests to close a window or to end
// the run.
#include "core/end_request.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

POINT& MousePosition() {
    static POINT position{0, 0};
    return position;
}

// The front-most window on the screen under a point, looking into children before their parents.
HWND ChildAt(HWND window, int x, int y) {
    const Window* entry = FindWindow(window);
    if (!Contains(ClientOnScreen(*entry), x, y)) return window;
    for (HWND child : entry->children) {
        const Window* candidate = FindWindow(child);
        if (IsOnScreen(child) && Contains(WindowOnScreen(*candidate), x, y)) return ChildAt(child, x, y);
    }
    return window;
}

HWND WindowAt(int x, int y) {
    for (HWND window : TopLevelWindows()) {
        const Window* entry = FindWindow(window);
        if (IsOnScreen(window) && !entry->destroying && Contains(WindowOnScreen(*entry), x, y)) {
            return ChildAt(window, x, y);
        }
    }
    return 0;
}

UINT ButtonMessage(const Window& window, const backend::Event& event) {
    if (event.kind == backend::EventKind::PointerUp) return WM_LBUTTONUP;
    return event.double_click && (ClassStyleOf(window) & CS_DBLCLKS) != 0 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
}

std::optional<InputMessage> ClickMessage(const backend::Event& event) {
    MousePosition() = POINT{event.x, event.y};
    const HWND target = WindowAt(event.x, event.y);
    if (target == 0) return std::nullopt;
    if (event.kind == backend::EventKind::PointerDown) {
        const HWND topLevel = TopLevelOf(target);
        if (ActiveWindow() != topLevel) Activate(topLevel, WA_CLICKACTIVE);
    }
    const Window* entry = FindWindow(target);
    if (entry == nullptr) return std::nullopt;  // gone while it was activated
    const Rect client = ClientOnScreen(*entry);
    const auto x = static_cast<WORD>(static_cast<std::int16_t>(event.x - client.left));
    const auto y = static_cast<WORD>(static_cast<std::int16_t>(event.y - client.top));
    const WPARAM buttons = event.kind == backend::EventKind::PointerDown ? MK_LBUTTON : 0;
    return InputMessage{target, ButtonMessage(*entry, event), buttons, static_cast<LPARAM>(MAKELONG(x, y)),
                        MousePosition()};
}

// The window that a close naming no window is meant for: the active one, else (the program's
// windows all inactive, as when a signal comes from a terminal) the front one on the screen.
HWND CloseTarget() {
    if (const HWND active = ActiveWindow(); active != 0) return active;
    for (HWND window : TopLevelWindows()) {
        if (IsOnScreen(window)) return window;
    }
    return 0;
}

// WM_CLOSE for the window the host names, or CloseTarget(); nothing when that window is gone.
std::optional<InputMessage> CloseMessage(const backend::Event& event) {
    const HWND target = event.window != 0 ? event.window : CloseTarget();
    const Window* entry = FindWindow(target);
    if (entry == nullptr || entry->destroying) return std::nullopt;
    return InputMessage{target, WM_CLOSE, 0, 0, MousePosition()};
}

// The virtual-key code of a host's key: letters as their capitals, digits as themselves; 0 for
// any other.
WPARAM VirtualKey(char key) {
    if (key == backend::kEscapeKey) return VK_ESCAPE;
    if (key >= 'a' && key <= 'z') return static_cast<WPARAM>('A' + (key - 'a'));
    if (key >= '0' && key <= '9') return static_cast<WPARAM>(key);
    return 0;
}

// WM_KEYDOWN for the window with the keyboard: the active one, else the front one.
std::optional<InputMessage> KeyMessage(const backend::Event& event) {
    const WPARAM code = VirtualKey(event.key);
    const HWND target = CloseTarget();
    const Window* entry = FindWindow(target);
    if (code == 0 || entry == nullptr || entry->destroying) return std::nullopt;
    return InputMessage{target, WM_KEYDOWN, code, 0, MousePosition()};
}

}  // namespace

std::optional<InputMessage> TranslateEvent(const backend::Event& event) {
    switch (event.kind) {
        case backend::EventKind::Focus:
            DeliverActivation(event.window, event.gained ? WA_ACTIVE : WA_INACTIVE);
            return std::nullopt;
        case backend::EventKind::PointerDown:
        case backend::EventKind::PointerUp: return ClickMessage(event);
        case backend::EventKind::Close: return CloseMessage(event);
        case backend::EventKind::Key: return KeyMessage(event);
    }
    return std::nullopt;
}

POINT LastMousePosition() { return MousePosition(); }

void PostEndRequests() {
    static unsigned answered = 0;
    const unsigned asked = core::EndRequests();
    if (asked < answered) answered = 0;  // forgotten since
    if (asked == answered || CloseTarget() == 0) return;
    answered = asked;
    backend::PostEvent(backend::CloseEvent(0));
}

}  // namespace platform::user
