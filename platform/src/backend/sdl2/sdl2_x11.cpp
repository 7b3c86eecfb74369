// What SDL2 does not offer on X11: the window manager's full-screen state without SDL's own
// full-screen mode (which changes modes and waits for the window manager in ten 10 ms sleeps), and
// what a window manager would do for topmost windows when none runs (kiosk set-ups).
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#endif

#include <optional>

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
#endif

}  // namespace

void SetFullScreenState(SDL_Window* window, bool fullScreen, bool mapped) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const std::optional<X11Window> x11 = X11Of(window);
    if (!x11) return;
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
    (void)window;
    (void)fullScreen;
    (void)mapped;
#endif
}

std::optional<SDL_Rect> PrimaryMonitor() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return std::nullopt;
    // SDL knows outputs, not the monitors that RandR 1.5 makes of them: a connection of our own asks.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<SDL_Rect> found;
    int eventBase = 0;
    int errorBase = 0;
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    if (XRRQueryExtension(display, &eventBase, &errorBase) == True) {
        monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    }
    for (int i = 0; i < count; ++i) {
        // The primary one, else the first.
        if (monitors[i].primary != 0 || !found) {
            found = SDL_Rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        }
        if (monitors[i].primary != 0) break;
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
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
