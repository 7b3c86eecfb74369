// Painting: invalid areas, WM_NCPAINT and WM_ERASEBKGND when a window comes onto the screen,
// WM_PAINT with BeginPaint and EndPaint, and filling with a brush.
#include "core/calls.h"
#include "gdi/raster.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

Rect ToRect(const RECT& rect) { return Rect{rect.left, rect.top, rect.right, rect.bottom}; }

// The own context (fitted to `limit`) or a new one; `opened` says which, for giving it back.
HDC PaintContext(HWND window, Window& entry, const Rect& limit, bool& opened) {
    // A window with its own context never gets a second one here. That context outlives the paint,
    // so it has to be fitted to the limit each time.
    opened = entry.own_dc == 0;
    const HDC dc = opened ? OpenWindowContext(window, ContextArea::Client) : entry.own_dc;
    FitContext(dc, entry, ContextArea::Client, limit);
    return dc;
}

// The window is looked up afresh because its procedure has run since the context was handed out. A
// context opened for the paint is closed; the window's own one is kept and fitted again without
// the limit.
void GiveBackPaintContext(HWND window, HDC dc, bool opened) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return;  // destroyed while painting: its contexts went with it
    if (opened) {
        CloseWindowContext(*entry, dc);
    } else {
        FitContext(dc, *entry, ContextArea::Client);
    }
}

// Erases ahead of WM_PAINT. Only the erase flag can be cleared here: the area stays invalid and
// needs_paint stays set, so the window is still asked to paint.
void EraseNow(HWND window) {
    Window* entry = FindWindow(window);
    if (entry == nullptr || !entry->needs_erase) return;
    bool opened = false;
    const HDC dc = PaintContext(window, *entry, entry->invalid, opened);
    // A result of 0 means the procedure did not erase. The flag then stays set and BeginPaint
    // sends the message once more.
    if (Send(window, WM_ERASEBKGND, dc) != 0) {
        if (Window* still = FindWindow(window)) still->needs_erase = false;
    }
    GiveBackPaintContext(window, dc, opened);
}

}  // namespace

// No rectangle means the whole client area. Windows off the screen are skipped without loss, as
// Expose invalidates them whole when they come onto it. A rectangle of (-5, -5, 10, 10) on a
// client area of (0, 0, 100, 50) adds (0, 0, 10, 10).
void Invalidate(HWND window, const std::optional<Rect>& clientRect, bool erase) {
    Window* entry = FindWindow(window);
    if (entry == nullptr || !IsOnScreen(window)) return;
    const Rect client = ClientArea(*entry);
    const Rect area = clientRect ? Intersect(*clientRect, client) : client;
    if (IsEmpty(area)) return;
    entry->invalid = Union(entry->invalid, area);
    entry->needs_paint = true;
    // Once asked for, erasing stays due: a later call with erase false does not cancel it.
    entry->needs_erase = entry->needs_erase || erase;
}

// Frame and background are drawn at once, while WM_PAINT is left to the queue or UpdateWindow.
// Invalidate has to come before EraseNow, which does nothing unless needs_erase is set and which
// limits its context to the invalid area.
void Expose(HWND window) {
    for (HWND each : WindowAndDescendants(window)) {
        if (!IsOnScreen(each)) continue;
        Send(each, WM_NCPAINT);
        Invalidate(each, std::nullopt, true);
        EraseNow(each);
    }
}

// Sends WM_PAINT directly, past the queue. Each window is checked just before its turn, since the
// procedures called earlier may have destroyed, hidden or painted it.
void PaintPendingWindows() {
    for (HWND window : AllWindows()) {
        const Window* entry = FindWindow(window);
        if (entry != nullptr && entry->needs_paint && IsOnScreen(window)) Send(window, WM_PAINT);
    }
}

// Does nothing for an unknown brush, an empty rectangle or a destination that cannot be prepared,
// and does not tell the caller which.
void FillWithBrush(HDC dc, const Rect& rect, HBRUSH brush) {
    const gdi::Brush* fill = gdi::FindBrush(brush);
    gdi::BlitJob job;
    if (fill == nullptr || IsEmpty(rect) ||
        !gdi::PrepareDestination(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, PATCOPY,
                                 job)) {
        return;
    }
    job.pattern = fill->colour;
    job.hollow_pattern = fill->hollow;
    gdi::RunBlit(job);
}

}  // namespace platform::user

namespace user = platform::user;

// Window 0 invalidates every window, the same rectangle being cut to each one's client area. TRUE
// does not mean that anything became invalid: a window off the screen gives it too.
BOOL WINAPI InvalidateRect(HWND window, const RECT FAR* rect, BOOL erase) {
    if (!platform::core::EnterCall(Call::InvalidateRect, window, rect, erase)) return FALSE;
    const std::optional<user::Rect> area =
        rect != nullptr ? std::optional<user::Rect>(user::ToRect(*rect)) : std::nullopt;
    if (window == 0) {
        for (HWND each : user::AllWindows()) user::Invalidate(each, area, erase != 0);
        return TRUE;
    }
    if (user::FindWindow(window) == nullptr) return FALSE;
    user::Invalidate(window, area, erase != 0);
    return TRUE;
}

// Paints now instead of waiting for the queue to run empty, but only when a paint is pending.
void WINAPI UpdateWindow(HWND window) {
    if (!platform::core::EnterCall(Call::UpdateWindow, window)) return;
    const user::Window* entry = user::FindWindow(window);
    if (entry != nullptr && entry->needs_paint && user::IsOnScreen(window)) user::Send(window, WM_PAINT);
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT FAR* paint) {
    if (!platform::core::EnterCall(Call::BeginPaint, window, paint)) return 0;
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr || paint == nullptr) return 0;
    // Area and erase flag are copied because both are reset below, yet are still needed for the
    // context's limit, the PAINTSTRUCT and the erase.
    const user::Rect invalid = entry->invalid;
    const bool erase = entry->needs_erase;
    bool opened = false;
    const HDC dc = user::PaintContext(window, *entry, invalid, opened);
    // Valid before anything is drawn, so that what the window procedure does meanwhile cannot
    // ask for the same paint again.
    entry->invalid = user::Rect{0, 0, 0, 0};
    entry->needs_paint = false;
    entry->needs_erase = false;
    *paint = PAINTSTRUCT{dc, FALSE, RECT{invalid.left, invalid.top, invalid.right, invalid.bottom}, FALSE, FALSE, {}};
    // fErase tells the program whether erasing is left to it: a procedure that returns 1 gives
    // FALSE, one that returns 0 gives TRUE.
    if (erase && dc != 0) paint->fErase = user::Send(window, WM_ERASEBKGND, dc) != 0 ? FALSE : TRUE;
    return dc;
}

void WINAPI EndPaint(HWND window, const PAINTSTRUCT FAR* paint) {
    if (!platform::core::EnterCall(Call::EndPaint, window, paint)) return;
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr || paint == nullptr || paint->hdc == 0) return;
    // A context that is unknown or belongs to another window is left alone, so a wrong PAINTSTRUCT
    // cannot close it.
    const platform::gdi::DeviceContext* context = platform::gdi::FindDeviceContext(paint->hdc);
    if (context == nullptr || context->window != window) return;
    // Whether BeginPaint opened the context is not stored; it is worked out again by comparing it
    // with the window's own.
    user::GiveBackPaintContext(window, paint->hdc, paint->hdc != entry->own_dc);
    user::ComposeWindow(window);
}

int WINAPI FillRect(HDC dc, const RECT FAR* rect, HBRUSH brush) {
    if (!platform::core::EnterCall(Call::FillRect, dc, rect, brush)) return 0;
    namespace gdi = platform::gdi;
    // These checks give the caller its 0, as FillWithBrush reports nothing. An empty rectangle
    // passes them and returns 1 with nothing drawn.
    if (rect == nullptr || gdi::FindDeviceContext(dc) == nullptr || gdi::FindBrush(brush) == nullptr) return 0;
    user::FillWithBrush(dc, user::ToRect(*rect), brush);
    return 1;
}
