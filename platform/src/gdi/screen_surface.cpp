// The in-memory screen.
#include "gdi/screen_surface.h"

#include <utility>

namespace platform::gdi {
namespace {

Surface& Screen() {
    static Surface screen = *Surface::Create(kDefaultScreenWidth, kDefaultScreenHeight, PixelFormat::TrueColour);
    return screen;
}

// Yields the stored pointer by reference, so SetScreenComposer() can assign through it.
void (*&Composer())() {
    static void (*compose)() = nullptr;
    return compose;
}

}  // namespace

Surface& ScreenSurface() {
    // The hook must draw through ScreenSurfaceAsComposed(); calling ScreenSurface() from it would
    // recurse without end.
    if (Composer() != nullptr) Composer()();
    return Screen();
}

Surface& ScreenSurfaceAsComposed() { return Screen(); }

void SetScreenComposer(void (*compose)()) { Composer() = compose; }

bool ResizeScreen(int width, int height) {
    std::optional<Surface> resized = Surface::Create(width, height, PixelFormat::TrueColour);
    if (!resized) return false;
    // Assigned into the same object, so earlier Surface references stay valid, but row pointers
    // into the old pixels do not.
    Screen() = std::move(*resized);
    return true;
}

}  // namespace platform::gdi
