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

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct DeviceContext {
    bool memory = false;
    HWND window = 0;             // screen contexts: the window they were taken for, 0 for the whole screen
    Surface* surface = nullptr;  // screen contexts of a window: the pixels it keeps; null: the screen
    HBITMAP bitmap = 0;          // memory contexts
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

// A context for the window system: drawing goes into `surface` (the screen when null), logical
// (0, 0) at its pixel (originX, originY), clipped to `clip`. The window system keeps the surface
// alive until it closes the context. 0 on failure.
HDC OpenScreenContext(HWND window, Surface* surface, int originX, int originY, Rect clip);
// Gives up a context that OpenScreenContext made; false for any other.
bool CloseScreenContext(HDC dc);

// Deletes the memory contexts that an ended instance still owns, giving up what they hold
// selected. (Its windows' screen contexts went with its windows.)
void FreeContextsOf(HINSTANCE instance);

}  // namespace platform::gdi
