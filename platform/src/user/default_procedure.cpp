// DefWindowProc: what windows do with the messages their procedures leave to the platform.
#include "core/calls.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// The result answers WM_ERASEBKGND: 1 when the background was filled, 0 when the class has no
// brush and the erasing is left undone.
LRESULT EraseBackground(const Window& window, HDC dc) {
    const WindowClass* windowClass = ClassOfAtom(window.class_atom);
    if (windowClass == nullptr || windowClass->background == 0) return 0;
    FillWithBrush(dc, ClientArea(window), windowClass->background);
    return 1;
}

// The one-pixel black frame of WS_BORDER, drawn around the client area.
void PaintFrame(HWND window, const Window& entry) {
    if (BorderOf(entry) == 0) return;
    const HDC dc = OpenWindowContext(window, ContextArea::Window);
    if (dc == 0) return;
    // Only the size is taken from the screen rectangle, since the edges are drawn from the
    // window's own corner. Right and bottom are exclusive: at 100 by 50, the bottom edge is {0,
    // 49, 100, 50} and the right one {99, 0, 100, 50}.
    const Rect outer = WindowOnScreen(entry);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (const Rect& edge : {Rect{0, 0, width, 1}, Rect{0, height - 1, width, height}, Rect{0, 0, 1, height},
                             Rect{width - 1, 0, width, height}}) {
        FillWithBrush(dc, edge, black);
    }
    if (Window* still = FindWindow(window)) CloseWindowContext(*still, dc);
}

// Paints nothing of its own; the BeginPaint and EndPaint pair marks the update area as dealt with,
// without which WM_PAINT would keep coming.
void ValidateByPainting(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
}

}  // namespace
}  // namespace platform::user

namespace user = platform::user;

LRESULT WINAPI DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!platform::core::EnterCall(Call::DefWindowProc, window, message, wParam, lParam)) return 0;
    const user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return 0;
    switch (message) {
        case WM_ERASEBKGND: return user::EraseBackground(*entry, static_cast<HDC>(wParam));
        case WM_NCPAINT: user::PaintFrame(window, *entry); return 0;
        case WM_PAINT: user::ValidateByPainting(window); return 0;
        // Destroying may end the window's entry, so nothing may read it after this call.
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_ACTIVATE:
            // This is how activation moves the focus: Activate sends WM_ACTIVATE, and SetFocusTo
            // then sends the focus messages. Losing activation leaves the focus alone.
            if (wParam != WA_INACTIVE) user::SetFocusTo(window);
            return 0;
        case WM_MOUSEACTIVATE: return MA_ACTIVATE;
        default: return 0;
    }
}
