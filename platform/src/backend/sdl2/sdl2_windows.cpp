// The SDL windows of the platform's top-level windows: borderless, where the platform puts them,
// kept above others while topmost, full-screen to the window manager when they cover the screen,
// and drawn from each window's own pixels.
#include <algorithm>
#include <iostream>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "backend/sdl2/sdl2_private.h"

namespace platform::backend::sdl2 {
namespace {

// The platform's pixels are 0x00RRGGBB in 32 bits, which SDL calls RGB888.
constexpr Uint32 kPlatformFormat = SDL_PIXELFORMAT_RGB888;

bool SamePlace(const WindowPlacement& a, const WindowPlacement& b) { return a.x == b.x && a.y == b.y; }
bool SameSize(const WindowPlacement& a, const WindowPlacement& b) { return a.width == b.width && a.height == b.height; }

SDL_Rect Join(const SDL_Rect& a, const SDL_Rect& b) {
    if (SDL_RectEmpty(&a) == SDL_TRUE) return b;
    SDL_Rect joined;
    SDL_UnionRect(&a, &b, &joined);
    return joined;
}

// `whole` without the parts of it that any of `holes` covers, as rectangles that do not overlap.
std::vector<SDL_Rect> Without(const SDL_Rect& whole, std::span<const SDL_Rect> holes) {
    std::vector<SDL_Rect> pieces{whole};
    for (const SDL_Rect& hole : holes) {
        std::vector<SDL_Rect> left;
        for (const SDL_Rect& piece : pieces) {
            SDL_Rect cut;
            if (SDL_IntersectRect(&piece, &hole, &cut) != SDL_TRUE) {
                left.push_back(piece);
                continue;
            }
            // Above and below the cut across the piece, then beside it.
            const int pieceBottom = piece.y + piece.h;
            const int cutBottom = cut.y + cut.h;
            const SDL_Rect around[] = {{piece.x, piece.y, piece.w, cut.y - piece.y},
                                       {piece.x, cutBottom, piece.w, pieceBottom - cutBottom},
                                       {piece.x, cut.y, cut.x - piece.x, cut.h},
                                       {cut.x + cut.w, cut.y, piece.x + piece.w - cut.x - cut.w, cut.h}};
            for (const SDL_Rect& part : around) {
                if (SDL_RectEmpty(&part) != SDL_TRUE) left.push_back(part);
            }
        }
        pieces = std::move(left);
    }
    return pieces;
}

// Rows of platform pixels converted into a window surface's format.
struct Conversion {
    int width = 0;
    const std::uint32_t* from = nullptr;
    std::size_t stride = 0;  // in pixels
    Uint32 format = 0;
    std::uint8_t* to = nullptr;
    int pitch = 0;

    void Rows(int first, int end) const {
        if (end <= first) return;
        SDL_ConvertPixels(width, end - first, kPlatformFormat, from + static_cast<std::size_t>(first) * stride,
                          static_cast<int>(stride * 4), format, to + static_cast<std::ptrdiff_t>(first) * pitch, pitch);
    }
};

// A new window surface is shared memory that the kernel hands over a page at a time as it is
// first written, here at about 1 ms per MB, which a screen-sized window's first frame would wait
// for on one thread: large updates are converted in bands on a few threads. What counts is the
// memory the rows span, not the pixels: a narrow picture on a wide window touches a page a row.
void Convert(const Conversion& conversion, int height) {
    constexpr std::size_t kBytesPerBand = std::size_t{1} << 20;
    constexpr std::size_t kMostBands = 4;
    const std::size_t bytes = static_cast<std::size_t>(conversion.pitch) * static_cast<std::size_t>(height);
    const std::size_t bands = std::clamp<std::size_t>(
        bytes / kBytesPerBand, 1, std::min<std::size_t>(kMostBands, std::max(std::thread::hardware_concurrency(), 1u)));
    const int rowsPerBand = static_cast<int>((static_cast<std::size_t>(height) + bands - 1) / bands);
    std::vector<std::thread> helpers;
    int helped = height;  // rows from here on are the helpers'
    for (std::size_t band = bands - 1; band >= 1; --band) {
        const int first = static_cast<int>(band) * rowsPerBand;
        const int end = std::min(first + rowsPerBand, helped);
        try {
            helpers.emplace_back([&conversion, first, end] { conversion.Rows(first, end); });
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one does the rest
        }
        helped = first;
    }
    conversion.Rows(0, helped);
    for (std::thread& helper : helpers) helper.join();
}

Uint32 BlackOf(const SDL_Surface& surface) { return SDL_MapRGB(surface.format, 0, 0, 0); }

void SetIcon(SDL_Window* window, const IconPixels& icon) {
    // SDL copies the pixels; the surface only borrows them meanwhile.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(icon.argb.data()), icon.width, icon.height, 32,
                                           icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

WindowSet::~WindowSet() {
    for (auto& [window, host] : windows_) SDL_DestroyWindow(host.sdl);
}

void WindowSet::Arrange(const WindowLayout& layout) {
    if (!places_windows_) KeepScreenWindow(layout);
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
    stacking_.clear();
    for (const WindowPlacement& placement : layout.windows) stacking_.push_back(placement.window);
}

// The composed screen's one window stays the same host window when another window comes to the
// front and lends it its handle: only the handle it is known by changes.
void WindowSet::KeepScreenWindow(const WindowLayout& layout) {
    if (layout.windows.size() != 1 || windows_.size() != 1) return;
    const std::uint16_t before = windows_.begin()->first;
    const std::uint16_t front = layout.windows.front().window;
    if (before == front) return;
    auto node = windows_.extract(windows_.begin());
    node.key() = front;
    node.mapped().placed.window = front;
    windows_.insert(std::move(node));
    if (host_focus_ == before) host_focus_ = front;
    if (raise_asked_ == before) raise_asked_ = front;
}

WindowSet::HostWindow* WindowSet::Create(const WindowPlacement& placement) {
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (placement.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* sdl = SDL_CreateWindow(placement.title.c_str(), origin_.x + placement.x, origin_.y + placement.y,
                                       std::max(placement.width, 1), std::max(placement.height, 1), flags);
    if (sdl == nullptr) return nullptr;
    // Before the window is first mapped: the window manager reads the state as it maps it.
    if (placement.full_screen) SetFullScreenState(sdl, true, false);
    if (!without_window_manager_) {
        without_window_manager_ = RunsWithoutWindowManager(sdl);
        WatchOtherWindows(sdl);  // a window manager too may not keep topmost windows above
    }
    if (placement.icon) SetIcon(sdl, *placement.icon);
    HostWindow& host = windows_[placement.window];
    host.sdl = sdl;
    host.placed = placement;
    return &host;
}

void WindowSet::Follow(HostWindow& host, const WindowPlacement& placement) {
    const WindowPlacement& placed = host.placed;
    if (!SamePlace(placed, placement)) {
        SDL_SetWindowPosition(host.sdl, origin_.x + placement.x, origin_.y + placement.y);
    }
    if (!SameSize(placed, placement)) {
        SDL_SetWindowSize(host.sdl, std::max(placement.width, 1), std::max(placement.height, 1));
        ForgetBlack(host);  // SDL makes a new surface, which gets all the pixels anew
    }
    if (placed.topmost != placement.topmost) {
        SDL_SetWindowAlwaysOnTop(host.sdl, placement.topmost ? SDL_TRUE : SDL_FALSE);
    }
    if (placed.full_screen != placement.full_screen) SetFullScreenState(host.sdl, placement.full_screen, host.shown);
    if (placed.title != placement.title) SDL_SetWindowTitle(host.sdl, placement.title.c_str());
    if (placed.icon != placement.icon && placement.icon) SetIcon(host.sdl, *placement.icon);
    if (placement.shown && !host.shown) {
        host.shown = Show(host);
    } else if (!placement.shown && host.shown) {
        FinishShowing(host);
        SDL_HideWindow(host.sdl);
        host.shown = false;
    }
    host.placed = placement;
}

// The window manager maps a window in a round trip of its own, which the window's first frame
// is drawn during: SDL's own show waits for it, so it follows only once the window is mapped.
// The window's surface is made first: making it waits for the X server, which the window
// manager's handling of the map would hold up by a few ms (measured under openbox). A window that
// cannot be drawn is not mapped: undrawn, it would show whatever was there before, as if frozen.
bool WindowSet::Show(HostWindow& host) {
    const Target target = TargetOf(host);
    if (target.surface == nullptr && target.direct == nullptr) return false;
    if (AskToMap(host.sdl)) {
        host.map_asked = true;
    } else {
        SDL_ShowWindow(host.sdl);
    }
    return true;
}

void WindowSet::FinishShowing(HostWindow& host) {
    if (!host.map_asked) return;
    WaitUntilMapped(host.sdl);
    SDL_ShowWindow(host.sdl);  // SDL finds it mapped: it only notes the window as shown
    host.map_asked = false;
}

void WindowSet::Activate(std::uint16_t window) {
    active_ = window;
    TakeFocusFor(active_);
}

// The platform has made a window active that the host has not given the focus: raising it asks
// the window manager for the focus, once until the host answers.
void WindowSet::TakeFocusFor(std::uint16_t active) {
    if (active == 0 || active == host_focus_ || active == raise_asked_) return;
    auto found = windows_.find(active);
    // A window still being mapped is raised once it is, by the Present that waits for that.
    if (found == windows_.end() || !found->second.shown || found->second.map_asked) return;
    SDL_RaiseWindow(found->second.sdl);
    // SDL asks a window manager for the focus; with none, the window takes it itself.
    if (without_window_manager_.value_or(false)) RaiseAndFocus(found->second.sdl, true);
    raise_asked_ = active;
}

// Under a window manager that does not hold them above (fvwm, by default), only a window that has
// come over one of them has them raised: the window manager's answers to a raise (the configure
// events it sends, a restack) would otherwise ask for another without end.
void WindowSet::WindowCameUp(std::uint64_t hostId) {
    if (hostId == 0) return;
    if (without_window_manager_.value_or(false)) {
        for (const auto& [window, host] : windows_) {
            if (HostIdOf(host.sdl) == hostId) return;  // one of ours, raised by us
        }
    } else {
        std::vector<SDL_Window*> unheld;
        for (const auto& [window, host] : windows_) {
            if (host.shown && host.placed.topmost && !HeldAbove(host.sdl)) unheld.push_back(host.sdl);
        }
        if (unheld.empty() || !CameOver(hostId, unheld)) return;
    }
    // Back to front, so that they keep their own order above the newcomer.
    for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
        auto found = windows_.find(*it);
        if (found != windows_.end() && found->second.shown && found->second.placed.topmost) {
            RaiseAndFocus(found->second.sdl, false);
        }
    }
}

void WindowSet::FocusGained(std::uint16_t window) {
    host_focus_ = window;
    raise_asked_ = 0;
}

void WindowSet::FocusLost(std::uint16_t window) {
    if (host_focus_ == window) host_focus_ = 0;
    raise_asked_ = 0;
}

WindowSet::Target WindowSet::TargetOf(HostWindow& host) {
    if (!host.direct) {
        if (SDL_Surface* surface = SDL_GetWindowSurface(host.sdl))
            return Target{surface, nullptr, surface->w, surface->h};
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(host.sdl, &width, &height);
    if (!host.direct || host.direct->Width() != width || host.direct->Height() != height) {
        // SDL does not always say why it has no surface (none of its ways fits the display).
        std::string sdlSays = SDL_GetError();
        if (sdlSays.empty()) sdlSays = "SDL has no window surface for it";
        std::string whyNot;
        host.direct = DirectFramebuffer::Create(host.sdl, whyNot);
        static bool said = false;
        if (!host.direct && !said) {
            said = true;
            std::cerr << "platform: cannot draw windows on this display (" << sdlSays
                      << (whyNot.empty() ? "" : "; " + whyNot) << ")\n";
        }
    }
    if (!host.direct) return Target{};
    return Target{nullptr, host.direct.get(), host.direct->Width(), host.direct->Height()};
}

void WindowSet::Update(std::uint16_t window, const WindowPixels& pixels) {
    auto found = windows_.find(window);
    if (found == windows_.end() || pixels.pixels == nullptr) return;
    HostWindow& host = found->second;
    const Target target = TargetOf(host);
    if (target.surface == nullptr && target.direct == nullptr) return;
    // The changed part, in the window's coordinates, within what it shows.
    const int left = std::max(pixels.changed.left - host.placed.x, 0);
    const int top = std::max(pixels.changed.top - host.placed.y, 0);
    const int right = std::min(pixels.changed.right - host.placed.x, target.width);
    const int bottom = std::min(pixels.changed.bottom - host.placed.y, target.height);
    if (right <= left || bottom <= top) return;
    const auto column = static_cast<std::size_t>(left + host.placed.x - pixels.area.left);
    const auto row = static_cast<std::size_t>(top + host.placed.y - pixels.area.top);
    const std::uint32_t* from = pixels.pixels + row * pixels.stride + column;
    const SDL_Rect rect{left, top, right - left, bottom - top};
    if (target.direct != nullptr) {
        target.direct->Store(rect, from, pixels.stride);
    } else {
        if (pixels.all_black && LeaveBlackToHost(host, target, rect)) return;
        WriteUnwrittenBlack(host, rect);  // so that these pixels go over it, not under
        SDL_Surface& surface = *target.surface;
        auto* to = static_cast<std::uint8_t*>(surface.pixels) + static_cast<std::ptrdiff_t>(top) * surface.pitch +
                   static_cast<std::ptrdiff_t>(left) * surface.format->BytesPerPixel;
        Convert(Conversion{rect.w, from, pixels.stride, surface.format->format, to, surface.pitch}, rect.h);
    }
    host.dirty = Join(host.dirty, rect);
}

// A black part goes to the host's own fill unless other parts of this frame overlap it, which
// must then go over it in the order they came: false, and the caller writes it into the surface.
bool WindowSet::LeaveBlackToHost(HostWindow& host, const Target& target, const SDL_Rect& rect) {
    if (host.black_surface != target.surface) {
        host.black_unwritten.clear();
        host.black_surface = target.surface;
    }
    if (SDL_HasIntersection(&rect, &host.dirty) == SDL_TRUE) return false;
    host.black_unwritten.push_back(rect);
    host.black_to_fill.push_back(rect);
    return true;
}

// The black parts that meet `within` go into SDL's surface, before anything reads or writes
// the surface there.
void WindowSet::WriteUnwrittenBlack(HostWindow& host, const SDL_Rect& within) {
    if (host.black_unwritten.empty()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(host.sdl);
    if (surface == nullptr || surface != host.black_surface) {
        host.black_unwritten.clear();  // a new surface: it gets all its pixels anew
        return;
    }
    std::erase_if(host.black_unwritten, [&](const SDL_Rect& black) {
        if (SDL_HasIntersection(&black, &within) != SDL_TRUE) return false;
        SDL_FillRect(surface, &black, BlackOf(*surface));
        return true;
    });
}

// The black parts of this frame, filled by the host; where it cannot, they go out through
// SDL's surface with the rest of the frame. A window not shown keeps them only as unwritten:
// its surface gets them where it is next put on the screen.
void WindowSet::PresentBlack(HostWindow& host) {
    if (host.black_to_fill.empty()) return;
    if (host.shown && !FillOnHost(host.sdl, host.black_to_fill, BlackOf(*host.black_surface))) {
        for (const SDL_Rect& black : host.black_to_fill) host.dirty = Join(host.dirty, black);
    }
    host.black_to_fill.clear();
}

void WindowSet::ForgetBlack(HostWindow& host) {
    host.black_unwritten.clear();
    host.black_to_fill.clear();
    host.black_surface = nullptr;
}

void WindowSet::Present() {
    for (auto& [window, host] : windows_) FinishShowing(host);
    for (auto& [window, host] : windows_) {
        PresentBlack(host);
        if (SDL_RectEmpty(&host.dirty) == SDL_TRUE) continue;
        if (host.shown && host.direct) {
            host.direct->Show(host.dirty);
        } else if (host.shown) {
            WriteUnwrittenBlack(host, host.dirty);
            SDL_UpdateWindowSurfaceRects(host.sdl, &host.dirty, 1);
        }
        host.dirty = SDL_Rect{0, 0, 0, 0};
    }
    TakeFocusFor(active_);
}

void WindowSet::Redraw(std::uint32_t sdlWindowId) {
    for (auto& [window, host] : windows_) {
        if (!host.shown || SDL_GetWindowID(host.sdl) != sdlWindowId) continue;
        FinishShowing(host);
        if (host.direct) {
            host.direct->Show(SDL_Rect{0, 0, host.direct->Width(), host.direct->Height()});
        } else {
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(host.sdl, &width, &height);
            RedrawSurface(host, SDL_Rect{0, 0, width, height});
        }
    }
}

// The black parts that the surface is missing are filled by the host again rather than written
// into the surface, whose pages there then stay untouched (at 1920x1080 most of a backdrop's 8 MB);
// the rest goes out from the surface. Where the host cannot fill, the surface gets them all.
void WindowSet::RedrawSurface(HostWindow& host, const SDL_Rect& whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(host.sdl);
    if (surface != nullptr && surface == host.black_surface && !host.black_unwritten.empty() &&
        FillOnHost(host.sdl, host.black_unwritten, BlackOf(*surface))) {
        const std::vector<SDL_Rect> rest = Without(whole, host.black_unwritten);
        if (!rest.empty()) SDL_UpdateWindowSurfaceRects(host.sdl, rest.data(), static_cast<int>(rest.size()));
        return;
    }
    WriteUnwrittenBlack(host, whole);
    SDL_UpdateWindowSurface(host.sdl);
}

std::uint16_t WindowSet::WindowOf(std::uint32_t sdlWindowId) const {
    for (const auto& [window, host] : windows_) {
        if (SDL_GetWindowID(host.sdl) == sdlWindowId) return window;
    }
    return 0;
}

SDL_Point WindowSet::OriginOf(std::uint16_t window) const {
    auto found = windows_.find(window);
    if (found == windows_.end()) return SDL_Point{0, 0};
    return SDL_Point{found->second.placed.x, found->second.placed.y};
}

}  // namespace platform::backend::sdl2
