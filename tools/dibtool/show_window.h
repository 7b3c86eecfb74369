// The window of dibtool show: a DIB drawn at a whole-number zoom until the window is closed.
#pragma once

#include <functional>
#include <string>

#include "handles.h"

namespace dibtool {

// Called after each paint of the window, with the window (tests use it to look at the screen and
// close the window).
using AfterPaint = std::function<void(HWND)>;

// The largest zoom at most `zoom` at which the picture's sides stay within the platform's 16-bit
// sizes (32767).
int FittingZoom(PackedDib dib, int zoom);

// Shows `dib` at `zoom` times its size (the zoom lowered to FittingZoom with a note, the window
// clamped to the screen) in a top-level window of its own captioned `title`, and runs the
// message loop until the window is closed: by the window manager, a signal, a left click, or
// the key q or Escape. Everything it made is freed when it returns. Throws ToolError when the
// window cannot be made.
void ShowDib(PackedDib dib, int zoom, const std::string& title, const AfterPaint& afterPaint = {});

}  // namespace dibtool
