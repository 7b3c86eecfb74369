// The screen: its size, taken from the backend, and what GetSystemMetrics reports of it.

#include "backend/backend.h"
#include "core/calls.h"
#include "core/error_stream.h"
#include "gdi/screen_surface.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// Starts at 0 by 0, so the first real size from the backend counts as a change.
backend::ScreenSize& TakenSize() {
    static backend::ScreenSize taken{};  // the backend's size when last taken
    return taken;
}

bool SameSize(backend::ScreenSize a, backend::ScreenSize b) { return a.width == b.width && a.height == b.height; }

// A size whose memory could not be had keeps the screen as it was; that is said once per size,
// though each later look tries again.
void SayScreenNotMade(backend::ScreenSize size) {
    static backend::ScreenSize said{};
    if (SameSize(size, said)) return;
    said = size;
    const gdi::Surface& screen = gdi::ScreenSurfaceAsComposed();
    core::ErrorStream() << "platform: a screen of " << size.width << "x" << size.height
                        << " cannot be allocated; the screen stays " << screen.Width() << "x" << screen.Height()
                        << "\n";
}

}  // namespace

void SyncScreenSize() {
    const backend::ScreenSize size = backend::ActiveBackend().Screen();
    backend::ScreenSize& taken = TakenSize();
    if (SameSize(size, taken)) return;
    if (gdi::ResizeScreen(size.width, size.height)) {
        taken = size;
    } else {
        SayScreenNotMade(size);
    }
}

// Measured on the surface itself and not on the remembered size, so it is right even when a resize
// has failed.
Rect ScreenRect() {
    const gdi::Surface& screen = gdi::ScreenSurfaceAsComposed();
    return Rect{0, 0, screen.Width(), screen.Height()};
}

}  // namespace platform::user

int WINAPI GetSystemMetrics(int index) {
    if (!platform::core::EnterCall(Call::GetSystemMetrics, index)) return 0;
    // Brings the surface up to date first, so that the width and height below follow the backend's
    // present size.
    platform::user::SyncScreenSize();
    switch (index) {
        case SM_CXSCREEN: return platform::gdi::ScreenSurfaceAsComposed().Width();
        case SM_CYSCREEN: return platform::gdi::ScreenSurfaceAsComposed().Height();
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        default: return 0;
    }
}

const char* platform::DisplayBackendName() { return platform::backend::ActiveBackendName(); }
