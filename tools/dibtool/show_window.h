// The window of dibtool show: a DIB drawn at a whole-number zoom until the window is closed.
#pragma once

#include <functional>

#include "handles.h"

namespace dibtool {

// Called after each paint of the window, with the window (tests use it to look at the screen and
// close the window).
using AfterPaint = std::function<void(HWND)>;

// Shows `dib` at `zoom` times its size (the window clamped to the screen) in a top-level window
// of its own, and runs the message loop until the window is closed: by the window manager, a
// signal, or a left click on it. Everything it made is freed when it returns. Throws ToolError
// when the window cannot be made.
void ShowDib(PackedDib dib, int zoom, const AfterPaint& after_paint = {});

}  // namespace dibtool
