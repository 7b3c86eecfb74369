// Device contexts of windows: GetDC, ReleaseDC, and keeping their origin and clip where the window is.
#include <algorithm>
#include <unordered_map>

#include "core/calls.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// Which part of its window each open window context draws in.
std::unordered_map<HDC, ContextArea>& Areas() {
    // An entry is written when a window context opens and erased when it closes. RefitContexts
    // looks handles up with operator[], which would create a missing entry as Client, the enum's
    // zero value.
    static std::unordered_map<HDC, ContextArea> areas;
    return areas;
}

}  // namespace

HDC OpenWindowContext(HWND window, ContextArea area) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return 0;
    // Opens with an empty clip, so nothing can be drawn until FitContext below sets the real
    // origin and clip.
    const HDC dc = gdi::OpenScreenContext(window, entry->store.get(), 0, 0, Rect{0, 0, 0, 0});
    if (dc == 0) return 0;
    entry->contexts.push_back(dc);
    Areas()[dc] = area;
    FitContext(dc, *entry, area);
    return dc;
}

void FitContext(HDC dc, const Window& window, ContextArea area, const std::optional<Rect>& limit) {
    gdi::DeviceContext* context = gdi::FindDeviceContext(dc);
    if (context == nullptr) return;
    const Rect onScreen = area == ContextArea::Client ? ClientOnScreen(window) : WindowOnScreen(window);
    // The store has pixels only for `stored`, so the clip must never reach beyond it.
    Rect visible = Intersect(onScreen, window.stored);
    if (limit) visible = Intersect(visible, Offset(*limit, onScreen.left, onScreen.top));
    // The store's pixel (0, 0) is the screen's pixel at the top left corner of `stored`.
    const int dx = -window.stored.left;
    const int dy = -window.stored.top;
    // With `stored` starting at (100, 50) and the client area at (101, 51) on the screen, dx is
    // -100 and dy is -50, which puts the origin at (1, 1) in the store. The clip is shifted by the
    // same amounts.
    context->origin_x = onScreen.left + dx;
    context->origin_y = onScreen.top + dy;
    context->clip = IsEmpty(visible) ? Rect{0, 0, 0, 0} : Offset(visible, dx, dy);
}

void CloseWindowContext(Window& window, HDC dc) {
    std::erase(window.contexts, dc);
    Areas().erase(dc);
    gdi::CloseScreenContext(dc);
}

void CloseAllContexts(Window& window) {
    // Iterates over a copy because CloseWindowContext erases from `window.contexts`.
    const std::vector<HDC> open = window.contexts;
    for (HDC dc : open) CloseWindowContext(window, dc);
    // The loop has closed this one too, as `contexts` includes it; a handle left here would still
    // be given out by GetDC.
    window.own_dc = 0;
}

void RefitContexts(Window& window) {
    for (HDC dc : window.contexts) FitContext(dc, window, Areas()[dc]);
}

}  // namespace platform::user

namespace gdi = platform::gdi;
namespace user = platform::user;

HDC WINAPI GetDC(HWND window) {
    if (!platform::core::EnterCall(Call::GetDC, window)) return 0;
    if (window == 0) return gdi::OpenScreenContext(0, nullptr, 0, 0, gdi::Rect{0, 0, gdi::kMaxExtent, gdi::kMaxExtent});
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return 0;
    if (entry->own_dc != 0) {
        // Fitting without a limit gives back the whole client area, even if an earlier fit had
        // narrowed the clip.
        user::FitContext(entry->own_dc, *entry, user::ContextArea::Client);
        return entry->own_dc;
    }
    return user::OpenWindowContext(window, user::ContextArea::Client);
}

int WINAPI ReleaseDC(HWND window, HDC dc) {
    if (!platform::core::EnterCall(Call::ReleaseDC, window, dc)) return 0;
    const gdi::DeviceContext* context = gdi::FindDeviceContext(dc);
    // Refuses memory contexts and contexts that belong to a window other than the one named.
    if (context == nullptr || context->memory || context->window != window) return 0;
    if (window == 0) return gdi::CloseScreenContext(dc) ? 1 : 0;
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return 0;
    // What was drawn through the context reaches the screen now.
    if (dc != entry->own_dc) user::CloseWindowContext(*entry, dc);
    user::ComposeWindow(window);
    return 1;
}
