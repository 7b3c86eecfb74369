// Showing, hiding, minimising, moving and stacking windows: ShowWindow and SetWindowPos.
#include <algorithm>

#include "core/calls.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// Makes the window visible (and minimised or not, when asked); a window that comes onto the
// screen by this has its frame drawn and its background erased, and is composed.
void ShowNow(HWND window, std::optional<bool> minimised = std::nullopt) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return;
    // Taken before the style or the minimised state changes, so that the comparisons below see
    // whether this call brought the window onto the screen or took it off.
    const bool before = IsOnScreen(window);
    if ((entry->style & WS_VISIBLE) == 0) {
        Send(window, WM_SHOWWINDOW, TRUE);
        // The procedure may have destroyed the window during WM_SHOWWINDOW, so the old pointer
        // must not be used after it.
        entry = FindWindow(window);
        if (entry == nullptr) return;
    }
    entry->style |= WS_VISIBLE;
    // Without a value the minimised state is left as it was, which is how SW_SHOW differs from
    // SW_SHOWNORMAL.
    if (minimised) entry->minimised = *minimised;
    const bool after = IsOnScreen(window);
    // Exposing comes before composing, so that the frame and background are already drawn when the
    // window is put on the screen.
    if (after && !before) Expose(window);
    if (after != before) ComposeWindow(window);
}

void Minimise(HWND window) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return;
    const bool before = IsOnScreen(window);
    entry->minimised = true;
    if (before) ComposeWindow(window);
}

// Top-level windows that are visible take activation; children never do.
void ActivateIfTopLevel(HWND window) {
    const Window* entry = FindWindow(window);
    if (entry != nullptr && entry->parent == 0 && (entry->style & WS_VISIBLE) != 0) Activate(window, WA_ACTIVE);
}

void Move(HWND window, const Rect& rect, bool redraw) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return;
    // The old place is kept because the screen has to be composed there too, where the window no
    // longer covers what lies behind it.
    const Rect before = WindowOnScreen(*entry);
    entry->rect = rect;
    // Needs the new rectangle to be stored already, and comes before Expose draws into the window.
    RebuildStores(window);
    if (IsOnScreen(window)) Expose(window);
    // Expose sends messages that may destroy the window, hence the new lookup. Without redraw only
    // this composing is left out; the window is still exposed.
    if (redraw && FindWindow(window) != nullptr) Compose(Union(before, WindowOnScreen(*FindWindow(window))));
}

}  // namespace

void Hide(HWND window) {
    Window* entry = FindWindow(window);
    if (entry == nullptr || (entry->style & WS_VISIBLE) == 0) return;
    // A window being destroyed gets no WM_SHOWWINDOW, but is still taken off the screen and loses
    // activation.
    if (!entry->destroying) {
        Send(window, WM_SHOWWINDOW, FALSE);
        entry = FindWindow(window);
        if (entry == nullptr) return;
    }
    entry->style &= ~WS_VISIBLE;
    ComposeWindow(window);
    // Comes after the visible bit is cleared, so the window is already hidden when another is
    // chosen.
    if (ActiveWindow() == window) ActivateAnotherThan(window);
}

}  // namespace platform::user

namespace user = platform::user;

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (!platform::core::EnterCall(Call::ShowWindow, window, command)) return FALSE;
    const user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return FALSE;
    // Read before the switch, as the result is the earlier state: showing a hidden window returns
    // FALSE.
    const BOOL wasVisible = (entry->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
    switch (command) {
        case SW_HIDE: user::Hide(window); break;
        case SW_SHOWNORMAL:
        case SW_SHOWMAXIMIZED:  // windows keep their size when maximised
        case SW_RESTORE:
            user::ShowNow(window, false);
            user::ActivateIfTopLevel(window);
            break;
        case SW_SHOWMINIMIZED:
            user::ShowNow(window, true);
            user::ActivateIfTopLevel(window);
            break;
        case SW_SHOWNOACTIVATE: user::ShowNow(window, false); break;
        case SW_SHOW:
            user::ShowNow(window);
            user::ActivateIfTopLevel(window);
            break;
        // A hidden window is made visible first, then minimised, and activation passes to another.
        // SW_SHOWMINIMIZED activates the window instead, and SW_SHOWMINNOACTIVE leaves activation
        // alone.
        case SW_MINIMIZE:
            user::ShowNow(window);
            user::Minimise(window);
            if (user::ActiveWindow() == window) user::ActivateAnotherThan(window);
            break;
        case SW_SHOWMINNOACTIVE: user::ShowNow(window, true); break;
        case SW_SHOWNA: user::ShowNow(window); break;
        default: break;
    }
    return wasVisible;
}

// The steps run in a fixed order: stacking, place and size, visibility, activation. Each SWP_NO
// flag leaves its own step out.
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!platform::core::EnterCall(Call::SetWindowPos, window, insertAfter, x, y, width, height, flags)) return FALSE;
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return FALSE;
    const bool redraw = (flags & SWP_NOREDRAW) == 0;
    if ((flags & SWP_NOZORDER) == 0) {
        user::PlaceWindow(window, insertAfter);
        if (redraw) user::ComposeWindow(window);
    }
    // Works on a copy, so that Move can still read the old rectangle from the window.
    user::Rect rect = entry->rect;
    if ((flags & SWP_NOMOVE) == 0) rect = user::Offset(rect, x - rect.left, y - rect.top);
    // Comes after the move, as the size is counted from the new corner. From (10, 10, 110, 60), a
    // move to 30, 20 gives (30, 20, 130, 70); width 200 and height -5 then give (30, 20, 230, 20).
    if ((flags & SWP_NOSIZE) == 0) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
    }
    const user::Rect& now = entry->rect;
    // An unchanged rectangle skips Move, and with it the rebuilt stores and the repainting.
    if (rect.left != now.left || rect.top != now.top || rect.right != now.right || rect.bottom != now.bottom) {
        user::Move(window, rect, redraw);
    }
    // Showing wins when both flags are given.
    if ((flags & SWP_SHOWWINDOW) != 0) {
        user::ShowNow(window);
    } else if ((flags & SWP_HIDEWINDOW) != 0) {
        user::Hide(window);
    }
    // After hiding this does nothing, since only a visible top-level window is activated.
    if ((flags & SWP_NOACTIVATE) == 0) user::ActivateIfTopLevel(window);
    return TRUE;
}
