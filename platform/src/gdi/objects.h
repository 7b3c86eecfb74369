// GDI objects (bitmaps, brushes, palettes) by handle, and the stock objects.
#pragma once

#include <cstdint>
#include <vector>

#include "core/handles.h"
#include "gdi/surface.h"
#include "platform/gdi.h"

namespace platform::gdi {

struct Bitmap {
    Surface surface;
    HDC selected_into = 0;        // the one device context holding it, or 0
    core::SharedLockCount locks;  // selections into device contexts
};

struct Brush {
    std::uint32_t colour = kBlack;  // XRGB
    bool hollow = false;
    core::SharedLockCount locks;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
    core::SharedLockCount locks;
};

// Stock objects are found like the others but counted by no table: they live as long as the
// platform, so no test sees them appear.
Bitmap* FindBitmap(HGDIOBJ handle);
Brush* FindBrush(HGDIOBJ handle);
Palette* FindPalette(HGDIOBJ handle);
bool IsStockObject(HGDIOBJ handle);

// Deletes the bitmaps, brushes and palettes that an ended instance still owns, but for any that
// a context of another still holds selected.
void FreeObjectsOf(HINSTANCE instance);

// Each returns the new handle, or 0 when the table is full.
HBITMAP AddBitmap(Surface surface);
HPALETTE AddPalette(std::vector<PALETTEENTRY> entries);

// The 1 x 1 monochrome bitmap that every memory device context starts with.
HBITMAP DefaultBitmap();
HPALETTE DefaultPalette();
HBRUSH WhiteBrush();

// The colours of the default palette: the 20 standard system colours.
inline constexpr std::size_t kDefaultPaletteSize = 20;

}  // namespace platform::gdi
