// Arranging host windows: what the backend is told of the top-level windows (their layout, the
// active one, the parts of their frames that changed), held back until the frame is settled, so
// that a window shown and hidden again in one burst of work never reaches the host's screen.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "backend/backend.h"
#include "gdi/screen_surface.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

using Clock = std::chrono::steady_clock;

// A program that keeps working without waiting still shows a frame this often. Any burst of work
// shorter than this after a wait reaches the screen only as its outcome: a deadline of one display
// frame cut a slow teardown (under the sanitizers) between hiding a window and showing it again.
constexpr auto kFrameDeadline = std::chrono::milliseconds(100);

struct HostState {
    backend::WindowLayout sent;      // as the backend was last told
    bool sent_whole_screen = false;  // the layout sent was ScreenLayout's
    HWND sent_active = 0;
    std::map<HWND, Rect> changed;            // per top-level window, in screen coordinates
    Rect screen_changed{0, 0, 0, 0};         // the composed screen's, for a host that takes it whole
    std::optional<Clock::time_point> since;  // the first change not yet presented
};

HostState& SentToHost() {
    static HostState state;
    return state;
}

backend::PixelRect ToPixelRect(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

bool CoversScreen(const Rect& rect) {
    const Rect screen = ScreenRect();
    return rect.left <= screen.left && rect.top <= screen.top && rect.right >= screen.right &&
           rect.bottom >= screen.bottom;
}

// A top-level window the host shows: on the screen and not on its way out.
bool ShownOnHost(HWND window) { return IsOnScreen(window) && !FindWindow(window)->destroying; }

backend::WindowLayout CurrentLayout() {
    backend::WindowLayout layout;
    for (HWND window : TopLevelWindows()) {
        const Window& entry = *FindWindow(window);
        const Rect rect = WindowOnScreen(entry);
        const WindowClass* windowClass = ClassOfAtom(entry.class_atom);
        layout.windows.push_back(backend::WindowPlacement{window, rect.left, rect.top, rect.right - rect.left,
                                                          rect.bottom - rect.top, ShownOnHost(window), entry.topmost,
                                                          CoversScreen(rect), entry.title,
                                                          windowClass != nullptr ? windowClass->icon_pixels : nullptr});
    }
    return layout;
}

std::size_t ShownTopLevelWindows() {
    std::size_t shown = 0;
    for (HWND window : TopLevelWindows()) {
        if (ShownOnHost(window)) ++shown;
    }
    return shown;
}

// For a host that does not place windows, while several windows are shown: one window, the whole
// screen, full-screen and above others, under the front window's handle, and the title and icon
// of the front one shown.
backend::WindowLayout ScreenLayout() {
    const std::vector<HWND>& windows = TopLevelWindows();
    const auto front = std::find_if(windows.begin(), windows.end(), ShownOnHost);
    const Window& shown = *FindWindow(*front);
    const WindowClass* windowClass = ClassOfAtom(shown.class_atom);
    const Rect screen = ScreenRect();
    return backend::WindowLayout{
        {backend::WindowPlacement{windows.front(), 0, 0, screen.right, screen.bottom, true, true, true, shown.title,
                                  windowClass != nullptr ? windowClass->icon_pixels : nullptr}}};
}

const backend::WindowPlacement* PlacementOf(const backend::WindowLayout& layout, HWND window) {
    for (const backend::WindowPlacement& placement : layout.windows) {
        if (placement.window == window) return &placement;
    }
    return nullptr;
}

// A host window that is new, resized or shown again has none of its pixels yet.
void NeedWholeFramesOfNew(const backend::WindowLayout& layout, const backend::WindowLayout& before) {
    for (const backend::WindowPlacement& placement : layout.windows) {
        const backend::WindowPlacement* old = PlacementOf(before, placement.window);
        if (old != nullptr && old->width == placement.width && old->height == placement.height &&
            (old->shown || !placement.shown)) {
            continue;
        }
        if (const Window* entry = FindWindow(placement.window)) SentToHost().changed[placement.window] = entry->stored;
    }
}

// The screen's one window has none of its pixels yet when it is new, resized or shown again.
void NeedWholeScreenIfNew(const backend::WindowLayout& layout, const backend::WindowLayout& before) {
    const backend::WindowPlacement& now = layout.windows.front();
    const backend::WindowPlacement* old = before.windows.empty() ? nullptr : &before.windows.front();
    if (old != nullptr && old->width == now.width && old->height == now.height && old->shown) return;
    SentToHost().screen_changed = ScreenRect();
}

void SendChangedScreen(backend::Backend& backend, const backend::WindowLayout& layout) {
    const Rect changed = std::exchange(SentToHost().screen_changed, Rect{0, 0, 0, 0});
    SentToHost().changed.clear();
    if (IsEmpty(changed)) return;
    const gdi::Surface& screen = gdi::ScreenSurface();  // composed first
    backend.UpdateWindow(layout.windows.front().window,
                         backend::WindowPixels{screen.XrgbRow(0), screen.RowBytes() / sizeof(std::uint32_t),
                                               ToPixelRect(ScreenRect()), ToPixelRect(changed), screen.AllZero()});
}

void SendChangedFrames(backend::Backend& backend, const backend::WindowLayout& layout) {
    SentToHost().screen_changed = Rect{0, 0, 0, 0};
    for (const auto& [handle, area] : SentToHost().changed) {
        const HWND window = handle;  // a name the lambda below can take
        const Window* entry = FindWindow(window);
        const backend::WindowPlacement* placement = PlacementOf(layout, window);
        if (entry == nullptr || placement == nullptr || !placement->shown) continue;
        const Rect changed = Intersect(area, entry->stored);
        if (IsEmpty(changed)) continue;
        ForEachFramePart(*entry, changed, [&](const gdi::Surface& pixels, const Rect& covered, const Rect& part) {
            backend.UpdateWindow(window,
                                 backend::WindowPixels{pixels.XrgbRow(0), pixels.RowBytes() / sizeof(std::uint32_t),
                                                       ToPixelRect(covered), ToPixelRect(part), pixels.AllZero()});
        });
    }
    SentToHost().changed.clear();
}

}  // namespace

void NoteLayoutChanged() {
    HostState& state = SentToHost();
    if (!state.since) state.since = Clock::now();
}

void NoteScreenChanged(const Rect& area) {
    if (IsEmpty(area)) return;
    NoteLayoutChanged();
    SentToHost().screen_changed = Union(SentToHost().screen_changed, area);
}

void NoteFrameChanged(HWND window, const Rect& area) {
    if (IsEmpty(area)) return;
    NoteLayoutChanged();
    Rect& changed = SentToHost().changed[window];
    changed = Union(changed, area);
}

void PresentSettledFrame() {
    HostState& state = SentToHost();
    if (!state.since && ActiveWindow() == state.sent_active) return;
    state.since.reset();
    backend::Backend& backend = backend::ActiveBackend();
    // A host that does not place windows shows one window as it is, and several composed.
    const bool wholeScreen = !backend.PlacesWindows() && ShownTopLevelWindows() > 1;
    backend::WindowLayout layout = wholeScreen ? ScreenLayout() : CurrentLayout();
    if (layout != state.sent) {
        // Between the two ways, the host's windows hold the other way's pixels.
        const backend::WindowLayout before =
            wholeScreen == state.sent_whole_screen ? state.sent : backend::WindowLayout{};
        if (wholeScreen) {
            NeedWholeScreenIfNew(layout, before);
        } else {
            NeedWholeFramesOfNew(layout, before);
        }
        backend.Arrange(layout);
        state.sent_whole_screen = wholeScreen;
    }
    const HWND active = ActiveWindow();
    if (active != state.sent_active) {
        backend.Activate(active);
        state.sent_active = active;
    }
    if (wholeScreen) {
        SendChangedScreen(backend, layout);
    } else {
        SendChangedFrames(backend, layout);
    }
    state.sent = std::move(layout);
    backend.Present();
}

void PresentIfDue() {
    const HostState& state = SentToHost();
    if (state.since && Clock::now() - *state.since >= kFrameDeadline) PresentSettledFrame();
}

}  // namespace platform::user
