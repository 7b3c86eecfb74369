// What SDL2 does not offer on X11: the window manager's full-screen state without SDL's own
// full-screen mode (which changes modes and waits for the window manager in ten 10 ms sleeps).
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include "backend/sdl2/sdl2_private.h"

namespace platform::backend::sdl2 {
namespace {

constexpr long kRemove = 0;  // _NET_WM_STATE's actions
constexpr long kAdd = 1;

}  // namespace

void SetFullScreenState(SDL_Window* window, bool full_screen, bool mapped) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    if (!mapped) {
        // Added to what SDL has set (_NET_WM_STATE_ABOVE for a topmost window).
        if (full_screen) {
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
    event.xclient.data.l[0] = full_screen ? kAdd : kRemove;
    event.xclient.data.l[1] = static_cast<long>(fullscreen);
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display);
#else
    (void)window;
    (void)full_screen;
    (void)mapped;
#endif
}

}  // namespace platform::backend::sdl2
