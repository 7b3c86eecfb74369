// Composing windows: each window's store fitted to where it lies on the screen, a top-level
// window's pixels as the parts of its store and of its children's stores that show, and the screen
// built from them. The parts are what the backend is sent, in order, each over the ones before; the
// screen is what screen contexts, tests and the saved screen see. It is composed only when it is
// looked at, so that the changes of a burst of work are composed once, and a screen that nothing
// reads is never composed.
#include <algorithm>
#include <functional>
#include <utility>

#include "gdi/screen_surface.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

constexpr std::uint32_t kDesktop = gdi::kBlack;

// What of the screen is still to be composed, in screen coordinates.
Rect& PendingScreen() {
    static Rect pending{0, 0, 0, 0};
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

// The parts of the window's store inside `clip` and then of its children's, each inside its
// parent's client area, the one at the back first.
void ForEachTreePart(HWND window, const Rect& clip, const PartUse& use) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || (entry->style & WS_VISIBLE) == 0 || entry->minimised) return;
    if (const Rect part = Intersect(entry->stored, clip); !IsEmpty(part)) use(*entry->store, entry->stored, part);
    const Rect inside = Intersect(clip, ClientOnScreen(*entry));
    if (IsEmpty(inside)) return;
    for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) ForEachTreePart(*it, inside, use);
}

// Where the children of a top-level window show within `area`, around all of them; and whether
// they cover all of that.
struct ChildrenCover {
    Rect around{0, 0, 0, 0};
    bool whole = false;
};

ChildrenCover CoverOfChildren(const Window& top, const Rect& area) {
    const Rect client = Intersect(ClientOnScreen(top), area);
    ChildrenCover cover;
    unsigned shown = 0;
    for (HWND child : top.children) {
        const Window* entry = FindWindow(child);
        if (entry == nullptr || (entry->style & WS_VISIBLE) == 0 || entry->minimised) continue;
        const Rect part = Intersect(entry->stored, client);
        if (IsEmpty(part)) continue;
        cover.around = Union(cover.around, part);
        ++shown;
    }
    // One child covers what it shows in; with several, the space between them is the store's.
    cover.whole = shown == 1;
    return cover;
}

// Builds the screen again within `area`, from the windows' parts as they are.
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

void ComposePendingScreen() { ComposeScreen(std::exchange(PendingScreen(), Rect{0, 0, 0, 0})); }

}  // namespace

void ForEachFramePart(const Window& top, const Rect& area, const PartUse& use) {
    const Rect within = Intersect(area, top.stored);
    if (IsEmpty(within)) return;
    const ChildrenCover cover = CoverOfChildren(top, within);
    if (IsEmpty(cover.around)) {
        use(*top.store, top.stored, within);
        return;
    }
    // The store around the children: the bands above and below them, then those beside them;
    // under them only where they leave some of it to be seen.
    const Rect& inner = cover.around;
    const Rect around[] = {{within.left, within.top, within.right, inner.top},
                           {within.left, inner.bottom, within.right, within.bottom},
                           {within.left, inner.top, inner.left, inner.bottom},
                           {inner.right, inner.top, within.right, inner.bottom}};
    for (const Rect& part : around) {
        if (!IsEmpty(part)) use(*top.store, top.stored, part);
    }
    if (!cover.whole) use(*top.store, top.stored, inner);
    for (auto it = top.children.rbegin(); it != top.children.rend(); ++it) ForEachTreePart(*it, inner, use);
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
}

void Compose(const Rect& area) {
    static const bool hooked = (gdi::SetScreenComposer(ComposePendingScreen), true);
    (void)hooked;
    const Rect within = Intersect(area, ScreenRect());
    if (IsEmpty(within)) return;
    for (HWND window : TopLevelWindows()) {
        if (const Window* top = FindWindow(window)) NoteFrameChanged(window, Intersect(top->stored, within));
    }
    PendingScreen() = Union(PendingScreen(), within);
    NoteScreenChanged(within);
    PresentIfDue();
}

void ComposeWindow(HWND window) {
    if (const Window* entry = FindWindow(window)) Compose(WindowOnScreen(*entry));
}

}  // namespace platform::user
