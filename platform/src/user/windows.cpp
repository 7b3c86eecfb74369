// The table of windows, their geometry, and creating and destroying them.
#include <algorithm>

#include "core/calls.h"
#include "core/handles.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

core::HandleTable<Window>& Windows() {
    static core::HandleTable<Window> table(core::HandleKind::Window, core::ObjectHandles());
    return table;
}

// Adds the handle before looking it up, so an unknown window still yields a list holding just
// itself. DestroyWindow relies on parents coming before their children here.
void CollectDescendants(HWND window, std::vector<HWND>& out) {
    out.push_back(window);
    const Window* entry = FindWindow(window);
    if (entry == nullptr) return;
    for (HWND child : entry->children) CollectDescendants(child, out);
}

// A child needs a live parent; any other window is top-level and the parent is only its owner.
bool ParentIsAcceptable(DWORD style, HWND parent) {
    if ((style & WS_CHILD) == 0) return parent == 0 || FindWindow(parent) != nullptr;
    const Window* entry = FindWindow(parent);
    // A parent being destroyed has already had its descendants listed by DestroyWindow; a child
    // added now would be missed and outlive it.
    return entry != nullptr && !entry->destroying;
}

HWND AddWindow(const WindowClass& windowClass, LPCSTR title, DWORD style, const Rect& rect, HWND parent, HMENU menu,
               HINSTANCE instance) {
    Window window;
    window.title = title != nullptr ? title : "";
    // Only a child keeps its parent. With 0 stored for an owned window, the walks up the parents
    // stop there and its rectangle counts as screen coordinates.
    window.parent = (style & WS_CHILD) != 0 ? parent : HWND{0};
    window.instance = instance;
    window.class_atom = windowClass.atom;
    window.procedure = windowClass.procedure;
    window.style = style & ~WS_VISIBLE;  // shown below, once it exists
    window.menu = menu;
    window.rect = rect;
    // One pixel is enough to keep `store` non-null until RebuildStores fits it. Held by pointer,
    // the surface keeps its address when the Window is moved into the table.
    window.store = std::make_unique<gdi::Surface>(*gdi::Surface::Create(1, 1, gdi::PixelFormat::TrueColour));
    const HWND handle = Windows().Add(std::move(window));
    if (handle == 0) return 0;
    std::vector<HWND>& siblings = SiblingsOf(*FindWindow(handle));
    // Goes in front of its siblings; for a top-level window, RestoreZOrder then moves it behind
    // the topmost ones.
    siblings.insert(siblings.begin(), handle);
    RestoreZOrder();
    RebuildStores(handle);
    // Comes after RebuildStores, because FitContext clips the context to `stored`.
    if ((windowClass.style & CS_OWNDC) != 0) {
        Window* entry = FindWindow(handle);
        entry->own_dc = OpenWindowContext(handle, ContextArea::Client);
    }
    return handle;
}

// Frees the window's entry and everything that refers to it; its children are freed separately.
void FreeWindow(HWND handle) {
    Window* window = FindWindow(handle);
    if (window == nullptr) return;
    // The entry must stay in the table until the last step: the contexts draw into its store, and
    // RemoveFromZOrder finds the sibling list through it.
    CloseAllContexts(*window);
    ForgetActivationOf(handle);
    RemoveFromZOrder(handle);
    Windows().Remove(handle);
}

}  // namespace

bool IsEmpty(const Rect& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// Rectangles that don't meet give all zeros, not an inverted result: {0, 0, 10, 10} and {20, 0,
// 30, 10} would otherwise give left 20 and right 10.
Rect Intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return IsEmpty(r) ? Rect{0, 0, 0, 0} : r;
}

// The result is a bounding box, so it can cover ground that neither has: {0, 0, 10, 10} and {20,
// 20, 30, 30} give {0, 0, 30, 30}. Without the checks for empty, an all-zero rectangle would
// stretch the result to the origin.
Rect Union(const Rect& a, const Rect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

Rect Offset(const Rect& rect, int dx, int dy) {
    return Rect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// The right and bottom edges lie outside, so a point on the edge shared by two adjoining
// rectangles belongs to one only.
bool Contains(const Rect& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

Window* FindWindow(HWND window) { return window == 0 ? nullptr : Windows().Find(window); }

UINT ClassStyleOf(const Window& window) {
    const WindowClass* windowClass = ClassOfAtom(window.class_atom);
    return windowClass == nullptr ? UINT{0} : windowClass->style;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || entry->procedure == nullptr) return 0;
    // The procedure may destroy the window, so `entry` must not be used after this call, and
    // callers have to look their own pointers up again.
    return entry->procedure(window, message, wParam, lParam);
}

int BorderOf(const Window& window) { return (window.style & WS_BORDER) != 0 ? 1 : 0; }

// Recurses through ClientOnScreen up to the top-level window. A child at (10, 20) in a bordered
// window at (100, 50) lands at (111, 71): the parent's corner, its border of 1, then the child's
// offset.
Rect WindowOnScreen(const Window& window) {
    const Window* parent = FindWindow(window.parent);
    if (parent == nullptr) return window.rect;
    const Rect client = ClientOnScreen(*parent);
    return Offset(window.rect, client.left, client.top);
}

Rect ClientOnScreen(const Window& window) {
    const Rect outer = WindowOnScreen(window);
    const int border = BorderOf(window);
    Rect client{outer.left + border, outer.top + border, outer.right - border, outer.bottom - border};
    // The border can turn a tiny window inside out: {0, 0, 1, 50} gives {1, 1, 0, 49}, which
    // collapses to {1, 1, 1, 1}. ClientArea thus never reports a negative size.
    if (IsEmpty(client)) client = Rect{client.left, client.top, client.left, client.top};
    return client;
}

Rect ClientArea(const Window& window) {
    const Rect client = ClientOnScreen(window);
    return Rect{0, 0, client.right - client.left, client.bottom - client.top};
}

bool IsVisibleChain(HWND window) {
    for (const Window* entry = FindWindow(window); entry != nullptr; entry = FindWindow(entry->parent)) {
        if ((entry->style & WS_VISIBLE) == 0) return false;
    }
    // The loop also ends at once for an unknown handle, which must not count as visible.
    return FindWindow(window) != nullptr;
}

bool IsOnScreen(HWND window) {
    for (const Window* entry = FindWindow(window); entry != nullptr; entry = FindWindow(entry->parent)) {
        if ((entry->style & WS_VISIBLE) == 0 || entry->minimised) return false;
    }
    return FindWindow(window) != nullptr;
}

HWND TopLevelOf(HWND window) {
    const Window* entry = FindWindow(window);
    while (entry != nullptr && entry->parent != 0) {
        window = entry->parent;
        entry = FindWindow(window);
    }
    // Gives 0 when the handle, or a parent on the way up, is unknown.
    return entry == nullptr ? HWND{0} : window;
}

std::vector<HWND> WindowAndDescendants(HWND window) {
    std::vector<HWND> out;
    CollectDescendants(window, out);
    return out;
}

std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (HWND window : TopLevelWindows()) CollectDescendants(window, out);
    return out;
}

}  // namespace platform::user

namespace user = platform::user;

HWND WINAPI CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                         HWND parent, HMENU menu, HINSTANCE instance, void FAR* param) {
    if (!platform::core::EnterCall(Call::CreateWindow, className, windowName, style, x, y, width, height, parent, menu,
                                   instance, param)) {
        return 0;
    }
    const user::WindowClass* windowClass = user::FindClass(className, instance);
    if (windowClass == nullptr || !user::ParentIsAcceptable(style, parent)) return 0;
    user::ShareClassesOf(instance);  // by its first window, a program has registered its classes
    user::InstallWaitPump();
    user::SyncScreenSize();
    // A negative size counts as 0: x 10 with width -5 gives left and right both 10.
    const user::Rect rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    const HWND window = user::AddWindow(*windowClass, windowName, style, rect, parent, menu, instance);
    if (window == 0) return 0;
    // Sent once the window is in the table and the z-order, so the handler can already use its
    // handle. A result of -1 refuses the creation.
    if (user::Send(window, WM_CREATE) == -1) {
        DestroyWindow(window);
        return 0;
    }
    // Tests the caller's `style`, as AddWindow left WS_VISIBLE out of the stored one. The handler
    // of WM_CREATE may have destroyed the window already.
    if ((style & WS_VISIBLE) != 0 && user::FindWindow(window) != nullptr) ShowWindow(window, SW_SHOW);
    return user::FindWindow(window) != nullptr ? window : HWND{0};
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (!platform::core::EnterCall(Call::DestroyWindow, window)) return FALSE;
    user::Window* entry = user::FindWindow(window);
    if (entry == nullptr) return FALSE;
    if (entry->destroying) return TRUE;  // asked again from one of its own WM_DESTROY handlers
    const std::vector<HWND> doomed = user::WindowAndDescendants(window);
    // All are marked before any message goes out, so a handler that destroys one of them again
    // gets TRUE at once and can't free an entry that the loops below still need.
    for (HWND each : doomed) user::FindWindow(each)->destroying = true;
    user::Hide(window);
    // Parents hear of it before their children, and every entry still exists while the handlers
    // run.
    for (HWND each : doomed) user::Send(each, WM_DESTROY);
    // Children first, so that no window is freed while a child still refers to it.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) user::FreeWindow(*it);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return user::FindWindow(window) != nullptr ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND window) { return user::IsVisibleChain(window) ? TRUE : FALSE; }

BOOL WINAPI IsIconic(HWND window) {
    const user::Window* entry = user::FindWindow(window);
    // Looks at the window's own flag only: a child of a minimised window is not iconic itself.
    return entry != nullptr && entry->minimised ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND window) {
    const user::Window* entry = user::FindWindow(window);
    // Gives 0 for a top-level window even if it was created with an owner, since AddWindow doesn't
    // keep that.
    return entry == nullptr ? HWND{0} : entry->parent;
}

namespace {

void StoreRect(const platform::gdi::Rect& from, RECT* to) { *to = RECT{from.left, from.top, from.right, from.bottom}; }

}  // namespace

BOOL WINAPI GetWindowRect(HWND window, RECT FAR* rect) {
    const user::Window* entry = user::FindWindow(window);
    if (entry == nullptr || rect == nullptr) return FALSE;
    StoreRect(user::WindowOnScreen(*entry), rect);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, RECT FAR* rect) {
    const user::Window* entry = user::FindWindow(window);
    if (entry == nullptr || rect == nullptr) return FALSE;
    // Left and top are always 0, so right and bottom are the size: a bordered window of 100 by 80
    // gives {0, 0, 98, 78}.
    StoreRect(user::ClientArea(*entry), rect);
    return TRUE;
}
