// Device contexts: where drawing goes (the screen or a memory bitmap) and what is selected.
#pragma once

#include "gdi/objects.h"
#include "gdi/surface.h"

namespace platform::gdi {

// A rectangle of device pixels, right and bottom exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct DeviceContext {
    bool memory = false;
    HWND window = 0;  // screen contexts: the window they were taken for, 0 for the whole screen
    HBITMAP bitmap = 0;  // memory contexts
    HBRUSH brush = 0;
    HPALETTE palette = 0;
    // Logical (0, 0) lies at this device pixel; drawing stays inside `clip` and the surface.
    int origin_x = 0;
    int origin_y = 0;
    Rect clip{0, 0, kMaxExtent, kMaxExtent};
};

DeviceContext* FindDeviceContext(HDC dc);
// The surface the context draws into, or null.
Surface* TargetSurface(const DeviceContext& dc);
PixelFormat FormatOf(const DeviceContext& dc);

// A context on the screen for the window system: logical (0, 0) at (originX, originY) and drawing
// clipped to `clip`, both in screen pixels. Released with ReleaseDC(window, dc). 0 on failure.
HDC OpenScreenContext(HWND window, int originX, int originY, Rect clip);

}  // namespace platform::gdi
