// The screen: its size, taken from the backend, and what GetSystemMetrics reports of it.
#include "backend/backend.h"
#include "core/calls.h"
#include "gdi/screen_surface.h"
#include "user/window_system.h"

using platform::testing::Call;

namespace platform::user {
namespace {

backend::ScreenSize& TakenSize() {
    static backend::ScreenSize taken{};  // the backend's size when last taken
    return taken;
}

}  // namespace

void SyncScreenSize() {
    const backend::ScreenSize size = backend::ActiveBackend().Screen();
    backend::ScreenSize& taken = TakenSize();
    if (size.width == taken.width && size.height == taken.height) return;
    if (gdi::ResizeScreen(size.width, size.height)) taken = size;
}

Rect ScreenRect() {
    const gdi::Surface& screen = gdi::ScreenSurfaceAsComposed();
    return Rect{0, 0, screen.Width(), screen.Height()};
}

}  // namespace platform::user

int WINAPI GetSystemMetrics(int index) {
    if (!platform::core::EnterCall(Call::GetSystemMetrics, index)) return 0;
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
