// The SDL windows of the platform's top-level windows: borderless, where the platform puts them,
// kept above others while topmost, and drawn from the platform's own screen.
#include <algorithm>

#include "backend/sdl2/sdl2_backend.h"

namespace platform::backend::sdl2 {
namespace {

// The screen's pixels are 0x00RRGGBB in 32 bits, which SDL calls RGB888.
constexpr Uint32 kScreenFormat = SDL_PIXELFORMAT_RGB888;

bool SamePlace(const WindowPlacement& a, const WindowPlacement& b) { return a.x == b.x && a.y == b.y; }
bool SameSize(const WindowPlacement& a, const WindowPlacement& b) {
    return a.width == b.width && a.height == b.height;
}

// Copies what the screen shows under the window into its surface.
void CopyScreenTo(SDL_Surface& surface, const WindowPlacement& placed, const ScreenPixels& screen) {
    const int left = std::max(placed.x, 0);
    const int top = std::max(placed.y, 0);
    const int right = std::min({placed.x + placed.width, screen.width, placed.x + surface.w});
    const int bottom = std::min({placed.y + placed.height, screen.height, placed.y + surface.h});
    if (right <= left || bottom <= top) return;
    const std::uint32_t* from = screen.pixels + static_cast<std::size_t>(top) * screen.stride + static_cast<std::size_t>(left);
    auto* to = static_cast<std::uint8_t*>(surface.pixels) + static_cast<std::ptrdiff_t>(top - placed.y) * surface.pitch +
               static_cast<std::ptrdiff_t>(left - placed.x) * surface.format->BytesPerPixel;
    SDL_ConvertPixels(right - left, bottom - top, kScreenFormat, from, static_cast<int>(screen.stride * 4),
                      surface.format->format, to, surface.pitch);
}

}  // namespace

WindowSet::~WindowSet() {
    for (auto& [window, host] : windows_) SDL_DestroyWindow(host.sdl);
}

void WindowSet::Arrange(const WindowLayout& layout) {
    std::erase_if(windows_, [&](const auto& item) {
        const bool kept = std::any_of(layout.windows.begin(), layout.windows.end(),
                                      [&](const WindowPlacement& placement) { return placement.window == item.first; });
        if (!kept) SDL_DestroyWindow(item.second.sdl);
        return !kept;
    });
    // Back to front, so that windows shown by one layout stack as the platform stacks them.
    for (auto it = layout.windows.rbegin(); it != layout.windows.rend(); ++it) {
        auto found = windows_.find(it->window);
        HostWindow* host = found != windows_.end() ? &found->second : Create(*it);
        if (host != nullptr) Follow(*host, *it);
    }
    TakeFocusFor(layout.active);
}

WindowSet::HostWindow* WindowSet::Create(const WindowPlacement& placement) {
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (placement.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* sdl = SDL_CreateWindow("", placement.x, placement.y, std::max(placement.width, 1),
                                       std::max(placement.height, 1), flags);
    if (sdl == nullptr) return nullptr;
    HostWindow& host = windows_[placement.window];
    host.sdl = sdl;
    host.placed = placement;
    return &host;
}

void WindowSet::Follow(HostWindow& host, const WindowPlacement& placement) {
    if (!SamePlace(host.placed, placement)) SDL_SetWindowPosition(host.sdl, placement.x, placement.y);
    if (!SameSize(host.placed, placement)) {
        SDL_SetWindowSize(host.sdl, std::max(placement.width, 1), std::max(placement.height, 1));
    }
    if (host.placed.topmost != placement.topmost) {
        SDL_SetWindowAlwaysOnTop(host.sdl, placement.topmost ? SDL_TRUE : SDL_FALSE);
    }
    if (host.icon != placement.icon.data()) {
        host.icon = placement.icon.data();
        if (SDL_Surface* icon = IconSurface(placement.icon)) {
            SDL_SetWindowIcon(host.sdl, icon);
            SDL_FreeSurface(icon);
        }
    }
    if (placement.shown && !host.shown) {
        SDL_ShowWindow(host.sdl);
    } else if (!placement.shown && host.shown) {
        SDL_HideWindow(host.sdl);
    }
    host.shown = placement.shown;
    host.placed = placement;
}

// The platform has made a window active that the host has not given the focus: raising it asks
// the window manager for the focus, once until the host answers.
void WindowSet::TakeFocusFor(std::uint16_t active) {
    if (active == 0 || active == host_focus_ || active == raise_asked_) return;
    auto found = windows_.find(active);
    if (found == windows_.end() || !found->second.shown) return;
    SDL_RaiseWindow(found->second.sdl);
    raise_asked_ = active;
}

void WindowSet::FocusGained(std::uint16_t window) {
    host_focus_ = window;
    raise_asked_ = 0;
}

void WindowSet::FocusLost(std::uint16_t window) {
    if (host_focus_ == window) host_focus_ = 0;
    raise_asked_ = 0;
}

void WindowSet::Present(const ScreenPixels& screen) {
    if (screen.pixels == nullptr) return;
    for (auto& [window, host] : windows_) {
        if (!host.shown) continue;
        SDL_Surface* surface = SDL_GetWindowSurface(host.sdl);
        if (surface == nullptr) continue;
        CopyScreenTo(*surface, host.placed, screen);
        SDL_UpdateWindowSurface(host.sdl);
    }
}

void WindowSet::Redraw(std::uint32_t sdl_window_id) {
    for (auto& [window, host] : windows_) {
        if (host.shown && SDL_GetWindowID(host.sdl) == sdl_window_id) SDL_UpdateWindowSurface(host.sdl);
    }
}

std::uint16_t WindowSet::WindowOf(std::uint32_t sdl_window_id) const {
    for (const auto& [window, host] : windows_) {
        if (SDL_GetWindowID(host.sdl) == sdl_window_id) return window;
    }
    return 0;
}

SDL_Point WindowSet::OriginOf(std::uint16_t window) const {
    auto found = windows_.find(window);
    if (found == windows_.end()) return SDL_Point{0, 0};
    return SDL_Point{found->second.placed.x, found->second.placed.y};
}

}  // namespace platform::backend::sdl2
