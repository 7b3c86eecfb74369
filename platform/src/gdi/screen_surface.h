// The in-memory screen that screen device contexts draw into.
//
// The window system composes the screen from its windows and hands it to the display backend;
// the GDI reaches it only through these two functions, so a backend can present or replace its
// pixels without the GDI knowing how.
#pragma once

#include "gdi/surface.h"

namespace platform::gdi {

inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;

// True colour, kDefaultScreenWidth x kDefaultScreenHeight until resized.
Surface& ScreenSurface();
// Replaces the screen by a black one of the new size; false (screen unchanged) when the size
// cannot be had.
bool ResizeScreen(int width, int height);

}  // namespace platform::gdi
