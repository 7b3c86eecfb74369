// What SDL2 does not offer on X11: the window manager's full-screen state without SDL's own
// full-screen mode (which changes modes and waits for the window manager in ten 10 ms sleeps), the
// monitor that is the program's screen, and what a window manager would do for topmost windows
// when none runs (kiosk set-ups).
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/extensions/Xext.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#endif

#include <algorithm>
#include <optional>
#include <vector>

#include "backend/sdl2/sdl2_private.h"

namespace platform::backend::sdl2 {
namespace {

constexpr long kRemove = 0;  // _NET_WM_STATE's actions
constexpr long kAdd = 1;

#if defined(SDL_VIDEO_DRIVER_X11)
struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

// Nothing when the window is not on X11.
std::optional<X11Window> X11Of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return X11Window{info.info.x11.display, info.info.x11.window};
}

// Whether the server has the extension. Asked of the core protocol: the extensions' own
// libraries print an "extension missing" line on a server without it.
bool HasExtension(Display* display, const char* name) {
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    return XQueryExtension(display, name, &opcode, &firstEvent, &firstError) == True;
}

// The primary RandR monitor, else the first; nothing before RandR 1.5, which has no monitors.
std::optional<SDL_Rect> PrimaryRandRMonitor(Display* display) {
    int major = 0;
    int minor = 0;
    if (!HasExtension(display, "RANDR") || XRRQueryVersion(display, &major, &minor) == 0) return std::nullopt;
    if (major < 1 || (major == 1 && minor < 5)) return std::nullopt;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::optional<SDL_Rect> found;
    for (int i = 0; i < count; ++i) {
        if (monitors[i].primary != 0 || !found) {
            found = SDL_Rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        }
        if (monitors[i].primary != 0) break;
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return found;
}

// The first head of a server that joins several screens with Xinerama (RandR there sees only the
// first screen, if it runs at all); Xinerama has no primary.
std::optional<SDL_Rect> FirstXineramaHead(Display* display) {
    if (!HasExtension(display, "XINERAMA")) return std::nullopt;
    int count = 0;
    XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
    std::optional<SDL_Rect> found;
    if (heads != nullptr && count > 0) {
        found = SDL_Rect{heads[0].x_org, heads[0].y_org, heads[0].width, heads[0].height};
    }
    if (heads != nullptr) XFree(heads);
    return found;
}
#endif

// Off X11 SDL's own full-screen state is the compositor's (xdg-shell's on Wayland), which keeps
// the window's mode; a window not yet shown takes it as it is shown.
void SetFullScreenElsewhere(SDL_Window* window, bool fullScreen) {
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

}  // namespace

void SetFullScreenState(SDL_Window* window, bool fullScreen, bool mapped) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) {
        SetFullScreenElsewhere(window, fullScreen);
        return;
    }
    Display* display = x11->display;
    const ::Window xwindow = x11->window;
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!mapped) {
        // Added to what SDL has set (_NET_WM_STATE_ABOVE for a topmost window).
        if (fullScreen) {
            XChangeProperty(display, xwindow, state, XA_ATOM, 32, PropModeAppend,
                            reinterpret_cast<const unsigned char*>(&fullscreen), 1);
        }
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xwindow;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? kAdd : kRemove;
    event.xclient.data.l[1] = static_cast<long>(fullscreen);
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display);
#else
    (void)mapped;
    SetFullScreenElsewhere(window, fullScreen);
#endif
}

void QuietMissingExtensions() {
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetExtensionErrorHandler([](Display*, const char*, const char*) { return 0; });
#endif
}

void EndRunWhenDisplayIsLost() {
#if defined(SDL_VIDEO_DRIVER_X11)
    // Xlib's own handler calls exit(), whose destructors tear SDL down on the dead connection,
    // where SDL then waits for events that never come.
    XSetIOErrorHandler([](Display* display) -> int { DisplayLost(DisplayString(display)); });
#endif
}

void AllowXlibThreads() {
#if defined(SDL_VIDEO_DRIVER_X11)
    XInitThreads();
#endif
}

std::optional<SDL_Rect> PrimaryMonitor() {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL knows outputs, not RandR's monitors or Xinerama's heads: a connection of our own asks.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<SDL_Rect> found = PrimaryRandRMonitor(display);
    if (!found) found = FirstXineramaHead(display);
    XCloseDisplay(display);
    return found;
#else
    return std::nullopt;
#endif
}

bool RunsWithoutWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return false;
    // A window manager that follows the EWMH names its check window on the root window.
    Atom check = XInternAtom(x11->display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return true;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    const int status = XGetWindowProperty(x11->display, DefaultRootWindow(x11->display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &left, &value);
    if (value != nullptr) XFree(value);
    return status != Success || count == 0;
#else
    (void)window;
    return false;
#endif
}

void WatchOtherWindows(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return;
    XWindowAttributes root{};
    XGetWindowAttributes(x11->display, DefaultRootWindow(x11->display), &root);
    XSelectInput(x11->display, DefaultRootWindow(x11->display), root.your_event_mask | SubstructureNotifyMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
    (void)window;
#endif
}

std::uint64_t WindowComingUp(const SDL_SysWMmsg& message) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message.subsystem != SDL_SYSWM_X11) return 0;
    const XEvent& event = message.msg.x11.event;
    if (event.type == MapNotify) return event.xmap.window;
    if (event.type == ConfigureNotify && event.xconfigure.above != 0) return event.xconfigure.window;
#else
    (void)message;
#endif
    return 0;
}

std::uint64_t HostIdOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    return x11 ? x11->window : 0;
#else
    (void)window;
    return 0;
#endif
}

bool HeldAbove(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return true;
    Display* display = x11->display;
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    const int status = XGetWindowProperty(display, x11->window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64,
                                          False, XA_ATOM, &type, &format, &count, &left, &value);
    bool held = false;
    if (status == Success && value != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(value);
        held = std::find(atoms, atoms + count, above) != atoms + count;
    }
    if (value != nullptr) XFree(value);
    return held;
#else
    (void)window;
    return true;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Another program's window may go at any moment, between two requests about it: the errors that
// come of it are ignored meanwhile, where Xlib's own handler would end the program. Only for
// requests that wait for their replies, which meet their errors before they return.
class IgnoringErrors {
public:
    IgnoringErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoringErrors() { XSetErrorHandler(previous_); }
    IgnoringErrors(const IgnoringErrors&) = delete;
    IgnoringErrors& operator=(const IgnoringErrors&) = delete;

private:
    XErrorHandler previous_;
};

// The child of the root window that holds `window`: the window manager's frame, else itself.
::Window TopLevelOf(Display* display, ::Window window) {
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

}  // namespace
#endif

bool CameOver(std::uint64_t window, std::span<SDL_Window* const> ours) {
#if defined(SDL_VIDEO_DRIVER_X11)
    std::vector<::Window> topLevels;
    Display* display = nullptr;
    for (SDL_Window* sdl : ours) {
        const std::optional<X11Window> x11 = X11Of(sdl);
        if (!x11) continue;
        display = x11->display;
        topLevels.push_back(TopLevelOf(display, x11->window));
    }
    if (display == nullptr || std::find(topLevels.begin(), topLevels.end(), window) != topLevels.end()) return false;
    const IgnoringErrors ignoring;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return false;
    std::vector<SDL_Rect> oursBelow;  // bottom to top: the rectangles of ours below `window`
    bool over = false;
    for (unsigned int i = 0; i < count; ++i) {
        const bool isOurs = std::find(topLevels.begin(), topLevels.end(), children[i]) != topLevels.end();
        if (!isOurs && children[i] != window) continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0) break;
        const SDL_Rect outer{attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                             attributes.height + 2 * attributes.border_width};
        if (isOurs) {
            oursBelow.push_back(outer);
            continue;
        }
        // Shown and drawn over one of ours: a window manager's input-only windows at the screen's
        // edges are not, nor fvwm's own window kept above all others just off the screen.
        over = attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
               std::any_of(oursBelow.begin(), oursBelow.end(),
                           [&](const SDL_Rect& below) { return SDL_HasIntersection(&below, &outer) == SDL_TRUE; });
        break;
    }
    if (children != nullptr) XFree(children);
    return over;
#else
    (void)window;
    (void)ours;
    return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

Bool IsMapNotifyOf(Display* /*display*/, XEvent* event, XPointer window) {
    return event->type == MapNotify && event->xmap.window == *reinterpret_cast<const ::Window*>(window) ? True : False;
}

}  // namespace
#endif

bool AskToMap(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return false;
    XMapRaised(x11->display, x11->window);
    XFlush(x11->display);
    return true;
#else
    (void)window;
    return false;
#endif
}

void WaitUntilMapped(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL has seen the MapNotify already when it has marked the window shown; else the event is
    // still in Xlib's queue or on its way, and is left there for SDL's own handling.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) return;
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return;
    ::Window xwindow = x11->window;
    XEvent event;
    XPeekIfEvent(x11->display, &event, IsMapNotifyOf, reinterpret_cast<XPointer>(&xwindow));
#else
    (void)window;
#endif
}

bool FillOnHost(SDL_Window* window, std::span<const SDL_Rect> rects, Uint32 pixel) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return false;
    std::vector<XRectangle> xrects;
    for (const SDL_Rect& rect : rects) {
        xrects.push_back(XRectangle{static_cast<short>(rect.x), static_cast<short>(rect.y),
                                    static_cast<unsigned short>(rect.w), static_cast<unsigned short>(rect.h)});
    }
    GC gc = XCreateGC(x11->display, x11->window, 0, nullptr);
    XSetForeground(x11->display, gc, pixel);
    XFillRectangles(x11->display, x11->window, gc, xrects.data(), static_cast<int>(xrects.size()));
    XFreeGC(x11->display, gc);
    XFlush(x11->display);
    return true;
#else
    (void)window;
    (void)rects;
    (void)pixel;
    return false;
#endif
}

void RaiseAndFocus(SDL_Window* window, bool focus) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return;
    XRaiseWindow(x11->display, x11->window);
    if (focus) XSetInputFocus(x11->display, x11->window, RevertToParent, CurrentTime);
    XFlush(x11->display);
#else
    (void)window;
    (void)focus;
#endif
}

}  // namespace platform::backend::sdl2
