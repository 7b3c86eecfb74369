// The window system's own state (classes, windows, the z-order, the screen's composition) and the
// helpers that its concerns share; one source file per concern implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/events.h"
#include "gdi/device_context.h"
#include "gdi/surface.h"
#include "kernel/instance_record.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "user/shared_class.h"

namespace platform::user {

using gdi::Rect;

// ---- Rectangles (windows.cpp) ----
bool IsEmpty(const Rect& rect);
Rect Intersect(const Rect& a, const Rect& b);
Rect Union(const Rect& a, const Rect& b);  // an empty rectangle adds nothing
Rect Offset(const Rect& rect, int dx, int dy);
bool Contains(const Rect& rect, int x, int y);

// ---- Classes (classes.cpp) ----
struct WindowClass {
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = 0;  // the instance that registered it
    const ModuleRecord* module = nullptr;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    std::string name;
    // The icon's image, decoded once at registration for the host's windows; null for none.
    std::shared_ptr<const backend::IconPixels> icon_pixels;
};

// The class `name` of the module of `instance`, or null.
const WindowClass* FindClass(LPCSTR name, HINSTANCE instance);
const WindowClass* ClassOfAtom(ATOM atom);
void RemoveClassesOf(HINSTANCE instance);
// The classes that `instance` registered, in the order it registered them.
std::vector<const WindowClass*> ClassesOf(HINSTANCE instance);

// ---- Classes shared with other instances of a module on one display (shared_classes.cpp) ----
// Makes `instance` known to later instances; when an earlier one is running, registers its
// classes for `instance` and returns a handle that stands for it, else 0.
HINSTANCE JoinEarlierInstances(HINSTANCE instance);
// Tells later instances what classes `instance` has registered, so that they create their
// windows with them.
void ShareClassesOf(HINSTANCE instance);
// After the instance has ended: its record goes, and what JoinEarlierInstances made.
void LeaveInstances();
// The classes of an earlier instance's record, when every one is a class of `module` (its
// procedure one of the module's exports) and every exported procedure has its class; else nothing.
std::optional<std::vector<SharedClass>> UsableClasses(const ModuleRecord& module, const kernel::InstanceRecord& record);

// ---- Icons and cursors (icons.cpp) ----
void RemoveIconsAndCursorsOf(HINSTANCE instance);
// The image of an icon's first entry (an icon DIB), empty for no icon.
std::span<const BYTE> IconImage(HICON icon);
// The resource name that an icon or cursor was loaded by ("#n" for an integer identifier, "arrow"
// for the system's arrow); empty for no icon or cursor.
std::string IconName(HICON icon);
std::string CursorName(HCURSOR cursor);

// ---- Windows (windows.cpp) ----
struct Window {
    HWND parent = 0;  // children (WS_CHILD) only
    HINSTANCE instance = 0;
    ATOM class_atom = 0;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    HMENU menu = 0;  // a child's identifier
    Rect rect;       // in the parent's client coordinates; a top-level window's in screen coordinates
    std::string title;
    bool minimised = false;
    bool topmost = false;
    bool destroying = false;
    std::vector<HWND> children;  // the child on top first

    // What WM_PAINT has to draw: a rectangle around everything invalidated, in client coordinates.
    Rect invalid;
    bool needs_paint = false;
    bool needs_erase = false;

    // The window's pixels as it last drew them, over the part of the screen that it covers
    // (`stored`, in screen coordinates, possibly empty). The screen is composed from these, so
    // that one window's drawing never reaches another's pixels. Never null; the surface object
    // stays where it is while the window lives, because device contexts point to it.
    std::unique_ptr<gdi::Surface> store;
    Rect stored;
    HDC own_dc = 0;             // CS_OWNDC
    std::vector<HDC> contexts;  // every open context on the window, own_dc included
};

Window* FindWindow(HWND window);
// The window's class style, 0 when the class has gone.
UINT ClassStyleOf(const Window& window);
// Calls the window procedure; 0 when the window has gone (it may go during any message).
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
int BorderOf(const Window& window);
Rect WindowOnScreen(const Window& window);
Rect ClientOnScreen(const Window& window);
Rect ClientArea(const Window& window);  // in client coordinates
// WS_VISIBLE on the window and all its parents.
bool IsVisibleChain(HWND window);
// Visible, and neither it nor a parent minimised: drawn on the screen and painted.
bool IsOnScreen(HWND window);
// The top-level window that `window` belongs to.
HWND TopLevelOf(HWND window);
// The window and all below it, parents before their children.
std::vector<HWND> WindowAndDescendants(HWND window);
// Every window, top-level windows front first, each followed by its children front first.
std::vector<HWND> AllWindows();

// ---- Z-order (z_order.cpp) ----
// Top-level windows, the front one first.
std::vector<HWND>& TopLevelWindows();
// The list the window sits in: its parent's children or the top-level windows.
std::vector<HWND>& SiblingsOf(const Window& window);
// Places the window below `insertAfter` (or at HWND_TOP, HWND_BOTTOM, HWND_TOPMOST and
// HWND_NOTOPMOST) and restores the z-order's invariant.
void PlaceWindow(HWND window, HWND insertAfter);
void RemoveFromZOrder(HWND window);
// Topmost top-level windows before all others, each group in its own order. Run after every change.
void RestoreZOrder();

// ---- The screen (screen.cpp) ----
// Takes the backend's screen size when it has changed since it was last taken.
void SyncScreenSize();
Rect ScreenRect();

// ---- Composing windows (composition.cpp) ----
// Fits the stores of the window and of all below it to where they are now on the screen.
void RebuildStores(HWND window);
// What lies within `area` (screen coordinates) is to be composed again: sent to the backend with
// the next frame, and composed into the screen once something reads it.
void Compose(const Rect& area);
void ComposeWindow(HWND window);
// The pixels of a top-level window with its children's within `area` (screen coordinates), in
// parts from its store and theirs, each to go over those before it: `use(pixels, covered, part)`
// for each, the pixels covering `covered` of the screen, `part` inside it. No part of a store is
// copied for it, so a child's pixels exist only in its own store.
using PartUse = std::function<void(const gdi::Surface&, const Rect&, const Rect&)>;
void ForEachFramePart(const Window& top, const Rect& area, const PartUse& use);

// ---- Arranging host windows (host_windows.cpp) ----
// The layout of the top-level windows or the active one may have changed.
void NoteLayoutChanged();
// Part of a top-level window's frame (screen coordinates) has changed.
void NoteFrameChanged(HWND window, const Rect& area);
// Part of the composed screen has changed: what a host that takes the screen whole is sent.
void NoteScreenChanged(const Rect& area);
// The program waits: the backend gets the changed layout, activation and frames, and shows them.
void PresentSettledFrame();
// Presents when changes have waited for a frame's time already.
void PresentIfDue();

// ---- Saving the screen (screen_file.cpp) ----
// Writes the screen to the file that P16_SAVE_SCREEN names, once per run at the moment that
// P16_SAVE_SCREEN_AT names; SaveScreenAtExit also writes it when the sound never started.
void SaveScreenAtSoundStart();
void SaveScreenAtExit();
void ForgetSavedScreen();

// ---- Window device contexts (window_contexts.cpp) ----
enum class ContextArea : std::uint8_t { Client, Window };
// A context that draws into the window's store, in the client area or the whole window; 0 on failure.
HDC OpenWindowContext(HWND window, ContextArea area);
// Moves the context's origin and clip to the window's area as it is now, within `limit` (client
// coordinates) when given.
void FitContext(HDC dc, const Window& window, ContextArea area, const std::optional<Rect>& limit = std::nullopt);
void CloseWindowContext(Window& window, HDC dc);
void CloseAllContexts(Window& window);
void RefitContexts(Window& window);

// ---- Painting (painting.cpp) ----
void Invalidate(HWND window, const std::optional<Rect>& clientRect, bool erase);
// The window and its children have come onto the screen (or moved): their frames are drawn and
// their backgrounds erased now, their contents invalidated.
void Expose(HWND window);
// WM_PAINT to every window on the screen that has something to paint.
void PaintPendingWindows();
void FillWithBrush(HDC dc, const Rect& rect, HBRUSH brush);

// ---- Showing and placing (placement.cpp) ----
void Hide(HWND window);

// ---- Activation and focus (activation.cpp) ----
HWND ActiveWindow();
// Makes a top-level window the active one (WA_INACTIVE to the one before, then `how` to it) and
// brings it to the front of its group.
void Activate(HWND window, WPARAM how);
// Activation leaves `leaving` (hidden, minimised or destroyed) for the front window on the screen.
void ActivateAnotherThan(HWND leaving);
// A host's word that a window gained or lost activation (WA_ACTIVE or WA_INACTIVE).
void DeliverActivation(HWND window, WPARAM state);
void ForgetActivationOf(HWND window);
void SetFocusTo(HWND window);

// ---- Input (input.cpp) ----
struct InputMessage {
    HWND window = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    POINT screen{0, 0};
};
// Turns a backend event into what the program gets: a change of focus is sent at once as a change
// of activation; a click activates the window clicked and gives the mouse message it makes.
std::optional<InputMessage> TranslateEvent(const backend::Event& event);
POINT LastMousePosition();
// The host's requests to end the run (signals) become a close of the active, else the front,
// window, as a window manager's would: one for any number of requests that came meanwhile,
// held back until there is a window on the screen to close.
void PostEndRequests();

// ---- Messages (messages.cpp) ----
DWORD MessageTime();
void ClearQueue();

// ---- The wait pump (waiting_delivery.cpp) ----
// Installs, once, the wait pump: the window system's work while a call makes the program wait.
void InstallWaitPump();
// One round of the pump's delivery and painting, at once.
void DeliverPendingEvents();

}  // namespace platform::user
