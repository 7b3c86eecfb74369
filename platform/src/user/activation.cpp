// Activation of top-level windows (WM_ACTIVATE) and the input focus (WM_SETFOCUS, WM_KILLFOCUS).
#include "core/calls.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

struct ActivationState {
    HWND active = 0;
    HWND focus = 0;
};

ActivationState& ActiveAndFocus() {
    static ActivationState state;
    return state;
}

// A window that is being destroyed hears nothing more about activation.
bool CanBeTold(HWND window) {
    const Window* entry = FindWindow(window);
    return entry != nullptr && !entry->destroying;
}

// WM_ACTIVATE's lParam: the other window in the low word, whether this one is minimised in the high.
LPARAM ActivateParam(HWND window, HWND other) {
    const Window* entry = FindWindow(window);
    const WORD minimised = entry != nullptr && entry->minimised ? 1 : 0;
    return static_cast<LPARAM>(MAKELONG(other, minimised));
}

}  // namespace

HWND ActiveWindow() { return ActiveAndFocus().active; }

void Activate(HWND window, WPARAM how) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || entry->parent != 0 || entry->destroying) return;
    if (TopLevelWindows().empty() || TopLevelWindows().front() != window) {
        PlaceWindow(window, HWND_TOP);
        ComposeWindow(window);
    }
    ActivationState& state = ActiveAndFocus();
    if (state.active == window) return;
    const HWND before = state.active;
    state.active = window;
    NoteLayoutChanged();  // a host that took the focus elsewhere gives it back
    if (CanBeTold(before)) Send(before, WM_ACTIVATE, WA_INACTIVE, ActivateParam(before, window));
    // The window that lost activation may have taken it back meanwhile.
    if (state.active != window) return;
    Send(window, WM_ACTIVATE, how, ActivateParam(window, before));
}

void ActivateAnotherThan(HWND leaving) {
    for (HWND candidate : TopLevelWindows()) {
        const Window* entry = FindWindow(candidate);
        if (candidate != leaving && entry != nullptr && !entry->destroying && !entry->minimised &&
            IsVisibleChain(candidate)) {
            Activate(candidate, WA_ACTIVE);
            return;
        }
    }
    ActivationState& state = ActiveAndFocus();
    if (state.active != leaving) return;
    state.active = 0;
    if (CanBeTold(leaving)) Send(leaving, WM_ACTIVATE, WA_INACTIVE, ActivateParam(leaving, 0));
}

// The host is the authority on activation: what it says reaches the window procedure even when
// the platform already thought so.
void DeliverActivation(HWND window, WPARAM state) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || entry->parent != 0 || entry->destroying) return;
    ActivationState& activation = ActiveAndFocus();
    if (state == WA_INACTIVE) {
        if (activation.active == window) activation.active = 0;
        Send(window, WM_ACTIVATE, WA_INACTIVE, ActivateParam(window, 0));
    } else if (activation.active != window) {
        Activate(window, state);
    } else {
        Send(window, WM_ACTIVATE, state, ActivateParam(window, 0));
    }
}

void ForgetActivationOf(HWND window) {
    ActivationState& state = ActiveAndFocus();
    if (state.active == window) state.active = 0;
    if (state.focus == window) state.focus = 0;
}

void SetFocusTo(HWND window) {
    ActivationState& state = ActiveAndFocus();
    if (state.focus == window) return;
    const HWND before = state.focus;
    state.focus = window;
    if (CanBeTold(before)) Send(before, WM_KILLFOCUS, window);
    if (window != 0 && state.focus == window) Send(window, WM_SETFOCUS, before);
}

}  // namespace platform::user

namespace user = platform::user;

HWND WINAPI GetActiveWindow() { return user::ActiveWindow(); }

HWND WINAPI SetActiveWindow(HWND window) {
    if (!platform::core::EnterCall(Call::SetActiveWindow, window)) return 0;
    const HWND before = user::ActiveWindow();
    const user::Window* entry = user::FindWindow(window);
    if (entry == nullptr || entry->parent != 0 || !user::IsVisibleChain(window)) return 0;
    user::Activate(window, WA_ACTIVE);
    return before;
}

HWND WINAPI SetFocus(HWND window) {
    if (!platform::core::EnterCall(Call::SetFocus, window)) return 0;
    const HWND before = user::ActiveAndFocus().focus;
    if (window != 0 && user::FindWindow(window) == nullptr) return 0;
    user::SetFocusTo(window);
    return before;
}

HWND WINAPI GetFocus() { return user::ActiveAndFocus().focus; }
