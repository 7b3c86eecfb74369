// Composing windows: each window's store fitted to where it lies on the screen, each top-level
// window's frame (its store with its children's composed in), and the screen built from the
// frames. The frames are what the backend shows; the screen is what screen contexts, tests and
// the saved screen see. Both are composed only when they are looked at, so that the changes of a
// burst of work are composed once, and a screen that nothing reads is never composed.
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "gdi/screen_surface.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

constexpr std::uint32_t kDesktop = gdi::kBlack;

// What is still to be composed, in screen coordinates.
struct PendingComposition {
    std::map<HWND, Rect> frames;  // of top-level windows with children
    Rect screen;
};

PendingComposition& Pending() {
    static PendingComposition pending;
    return pending;
}

// Copies the part of `from` (which covers `covered` of the screen) inside `area` to `to` (which
// covers the screen from `origin`).
void CopyArea(const gdi::Surface& from, const Rect& covered, const Rect& area, gdi::Surface& to, const Rect& origin) {
    const Rect part = Intersect(covered, area);
    if (IsEmpty(part)) return;
    const auto count = static_cast<std::size_t>(part.right - part.left);
    for (int y = part.top; y < part.bottom; ++y) {
        const std::uint32_t* source = from.XrgbRow(y - covered.top) + (part.left - covered.left);
        gdi::CopyPixels(source, to.XrgbRow(y - origin.top) + (part.left - origin.left), count);
    }
}

// Copies the part of the window's store inside `clip` to `target`, then its children's, each
// inside its parent's client area.
void DrawWindowTree(HWND window, const Rect& clip, gdi::Surface& target, const Rect& origin) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || (entry->style & WS_VISIBLE) == 0 || entry->minimised) return;
    CopyArea(*entry->store, entry->stored, clip, target, origin);
    const Rect inside = Intersect(clip, ClientOnScreen(*entry));
    if (IsEmpty(inside)) return;
    for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) {
        DrawWindowTree(*it, inside, target, origin);
    }
}

// Builds the frame again within `area` (screen coordinates).
void ComposeFrame(Window& top, const Rect& area) {
    if (!top.frame) return;
    const Rect within = Intersect(area, top.framed);
    if (IsEmpty(within)) return;
    CopyArea(*top.store, top.stored, within, *top.frame, top.framed);
    const Rect inside = Intersect(within, ClientOnScreen(top));
    if (IsEmpty(inside)) return;
    for (auto it = top.children.rbegin(); it != top.children.rend(); ++it) {
        DrawWindowTree(*it, inside, *top.frame, top.framed);
    }
}

// Where the children of a top-level window can show: around them, its pixels are its store's.
Rect ChildrenArea(const Window& top) {
    const Rect client = Intersect(ClientOnScreen(top), top.stored);
    Rect area{0, 0, 0, 0};
    for (HWND child : top.children) {
        if (const Window* entry = FindWindow(child)) area = Union(area, Intersect(WindowOnScreen(*entry), client));
    }
    return area;
}

// A top-level window with children keeps a frame over the part that they can cover; one without
// draws straight from its store.
void FitFrame(HWND window) {
    Window* top = FindWindow(window);
    if (top == nullptr) return;
    const Rect area = ChildrenArea(*top);
    if (IsEmpty(area)) {
        top->frame.reset();
        top->framed = Rect{0, 0, 0, 0};
        Pending().frames.erase(window);
        return;
    }
    if (top->frame && top->framed == area) return;
    std::optional<gdi::Surface> frame =
        gdi::Surface::Create(area.right - area.left, area.bottom - area.top, gdi::PixelFormat::TrueColour);
    if (frame) {
        top->frame = std::make_unique<gdi::Surface>(std::move(*frame));
        top->framed = area;
        Pending().frames[window] = area;
    } else {
        top->frame.reset();  // shown without its children rather than not at all
        top->framed = Rect{0, 0, 0, 0};
        Pending().frames.erase(window);
    }
}

// Builds the screen again within `area`, from the frames as they are.
void ComposeScreen(const Rect& area) {
    const Rect within = Intersect(area, ScreenRect());
    if (IsEmpty(within)) return;
    gdi::Surface& screen = gdi::ScreenSurfaceAsComposed();
    for (int y = within.top; y < within.bottom; ++y) {
        std::uint32_t* row = screen.XrgbRow(y);
        std::fill(row + within.left, row + within.right, kDesktop);
    }
    const std::vector<HWND>& windows = TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const Window* top = FindWindow(*it);
        if (top == nullptr || (top->style & WS_VISIBLE) == 0 || top->minimised) continue;
        ForEachFramePart(*top, within, [&](const gdi::Surface& pixels, const Rect& covered, const Rect& part) {
            CopyArea(pixels, covered, part, screen, ScreenRect());
        });
    }
}

void ComposePendingScreen() {
    ComposePendingFrames();
    ComposeScreen(std::exchange(Pending().screen, Rect{0, 0, 0, 0}));
}

}  // namespace

void ForEachFramePart(const Window& top, const Rect& area,
                      const std::function<void(const gdi::Surface&, const Rect&, const Rect&)>& use) {
    const Rect within = Intersect(area, top.stored);
    if (IsEmpty(within)) return;
    const Rect framed = top.frame ? Intersect(within, top.framed) : Rect{0, 0, 0, 0};
    if (IsEmpty(framed)) {
        use(*top.store, top.stored, within);
        return;
    }
    use(*top.frame, top.framed, framed);
    // The store around the frame: the bands above and below it, then those beside it.
    const Rect around[] = {{within.left, within.top, within.right, framed.top},
                           {within.left, framed.bottom, within.right, within.bottom},
                           {within.left, framed.top, framed.left, framed.bottom},
                           {framed.right, framed.top, within.right, framed.bottom}};
    for (const Rect& part : around) {
        if (!IsEmpty(part)) use(*top.store, top.stored, part);
    }
}

void RebuildStores(HWND window) {
    for (HWND each : WindowAndDescendants(window)) {
        Window* entry = FindWindow(each);
        const Rect covered = Intersect(WindowOnScreen(*entry), ScreenRect());
        const int width = IsEmpty(covered) ? 1 : covered.right - covered.left;
        const int height = IsEmpty(covered) ? 1 : covered.bottom - covered.top;
        // A store that cannot be had leaves the old one in place, covering nothing.
        std::optional<gdi::Surface> store = gdi::Surface::Create(width, height, gdi::PixelFormat::TrueColour);
        if (store) *entry->store = std::move(*store);
        entry->stored = store && !IsEmpty(covered) ? covered : Rect{0, 0, 0, 0};
        RefitContexts(*entry);
    }
    FitFrame(TopLevelOf(window));
}

void Compose(const Rect& area) {
    static const bool hooked = (gdi::SetScreenComposer(ComposePendingScreen), true);
    (void)hooked;
    const Rect within = Intersect(area, ScreenRect());
    if (IsEmpty(within)) return;
    PendingComposition& pending = Pending();
    for (HWND window : TopLevelWindows()) {
        const Window* top = FindWindow(window);
        if (top == nullptr) continue;
        const Rect part = Intersect(top->stored, within);
        if (IsEmpty(part)) continue;
        if (top->frame) pending.frames[window] = Union(pending.frames[window], part);
        NoteFrameChanged(window, part);
    }
    pending.screen = Union(pending.screen, within);
    NoteScreenChanged(within);
    PresentIfDue();
}

void ComposeWindow(HWND window) {
    if (const Window* entry = FindWindow(window)) Compose(WindowOnScreen(*entry));
}

void ComposePendingFrames() {
    std::map<HWND, Rect>& frames = Pending().frames;
    for (auto it = frames.begin(); it != frames.end();) {
        Window* top = FindWindow(it->first);
        if (top != nullptr && !IsOnScreen(it->first)) {
            ++it;  // nothing shows a hidden window's frame: it is composed once the window is shown
            continue;
        }
        if (top != nullptr) ComposeFrame(*top, it->second);
        it = frames.erase(it);
    }
}

}  // namespace platform::user
