// The in-memory screen that screen device contexts draw into.
//
// The window system composes the screen from its windows, but only once something looks at it: a
// hook of its own brings the screen up to date before ScreenSurface() hands it out. The GDI
// reaches it only through these functions.
#pragma once

#include "gdi/surface.h"

namespace platform::gdi {

inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;

// True colour, kDefaultScreenWidth x kDefaultScreenHeight until resized, with every change that
// the window system has asked for composed in.
Surface& ScreenSurface();
// The screen as it stands, for its size and for the window system's composition.
Surface& ScreenSurfaceAsComposed();
// What ScreenSurface() runs first; set once by the window system.
void SetScreenComposer(void (*compose)());
// Replaces the screen by a black one of the new size; false (screen unchanged) when the size
// cannot be had.
bool ResizeScreen(int width, int height);

}  // namespace platform::gdi
