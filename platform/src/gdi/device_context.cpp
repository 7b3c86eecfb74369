// Device contexts, the selection of objects into them, and the bitmaps made to match them.
#include "gdi/device_context.h"

#include "core/calls.h"
#include "core/handles.h"
#include "gdi/screen_surface.h"

using platform::core::Call;

namespace platform::gdi {
namespace {

// The table is built on the first call, and the same one serves every later call.
core::HandleTable<DeviceContext>& DeviceContexts() {
    static core::HandleTable<DeviceContext> table(core::HandleKind::DeviceContext, core::ObjectHandles());
    return table;
}

// Completes a context and stores it. Each default object gains one lock for as long as the context
// holds it, the count that SelectBitmap, SelectBrush and RemoveContext keep up. A screen context's
// `bitmap` stays 0.
HDC AddContext(DeviceContext dc) {
    if (dc.memory) {
        dc.bitmap = DefaultBitmap();
        ++FindBitmap(dc.bitmap)->locks;
    }
    dc.brush = WhiteBrush();
    ++FindBrush(dc.brush)->locks;
    dc.palette = DefaultPalette();
    ++FindPalette(dc.palette)->locks;
    const HDC handle = DeviceContexts().Add(dc);
    // No entry exists for RemoveContext to undo later, so the locks taken above are given back
    // here.
    if (handle == 0) {
        if (dc.memory) --FindBitmap(dc.bitmap)->locks;
        --FindBrush(dc.brush)->locks;
        --FindPalette(dc.palette)->locks;
    }
    return handle;
}

// Gives up what the context holds selected, then the context itself.
void RemoveContext(HDC handle, DeviceContext& dc) {
    if (Bitmap* bitmap = FindBitmap(dc.bitmap)) {
        --bitmap->locks;
        if (bitmap->selected_into == handle) bitmap->selected_into = 0;
    }
    if (Brush* brush = FindBrush(dc.brush)) --brush->locks;
    if (Palette* palette = FindPalette(dc.palette)) --palette->locks;
    // Goes last: callers pass `dc` as a reference to the table's own entry, which must not be read
    // once it is removed.
    DeviceContexts().Remove(handle);
}

// Returns the bitmap that was selected before, or 0 with nothing changed for a screen context or a
// bitmap held by another context. `selected` must name an existing bitmap, as SelectObject checks.
HBITMAP SelectBitmap(HDC handle, DeviceContext& dc, HBITMAP selected) {
    Bitmap* bitmap = FindBitmap(selected);
    if (!dc.memory) return 0;
    // The shared default bitmap aside, a bitmap lives in one context at a time.
    const bool shared = IsStockObject(selected);
    if (!shared && bitmap->selected_into != 0 && bitmap->selected_into != handle) return 0;
    const HBITMAP previous = dc.bitmap;
    // The old bitmap is released before the new one is claimed. Reselecting the same bitmap takes
    // its locks from 1 to 0 and back to 1, and `selected_into` is cleared, then set; the other
    // order would leave it 0 while still selected.
    if (Bitmap* old = FindBitmap(previous)) {
        --old->locks;
        if (old->selected_into == handle) old->selected_into = 0;
    }
    ++bitmap->locks;
    if (!shared) bitmap->selected_into = handle;
    dc.bitmap = selected;
    return previous;
}

HBRUSH SelectBrush(DeviceContext& dc, HBRUSH selected) {
    const HBRUSH previous = dc.brush;
    if (Brush* old = FindBrush(previous)) --old->locks;
    ++FindBrush(selected)->locks;
    dc.brush = selected;
    return previous;
}

}  // namespace

DeviceContext* FindDeviceContext(HDC dc) { return dc == 0 ? nullptr : DeviceContexts().Find(dc); }

// The result for a memory context points into the bitmap selected now, so look it up again after
// another selection.
Surface* TargetSurface(const DeviceContext& dc) {
    if (!dc.memory) return dc.surface != nullptr ? dc.surface : &ScreenSurface();
    Bitmap* bitmap = FindBitmap(dc.bitmap);
    return bitmap == nullptr ? nullptr : &bitmap->surface;
}

PixelFormat FormatOf(const DeviceContext& dc) {
    const Surface* surface = TargetSurface(dc);
    return surface == nullptr ? PixelFormat::TrueColour : surface->Format();
}

HDC OpenScreenContext(HWND window, Surface* surface, int originX, int originY, Rect clip) {
    DeviceContext dc;
    dc.window = window;
    dc.surface = surface;
    dc.origin_x = originX;
    dc.origin_y = originY;
    dc.clip = clip;
    return AddContext(dc);
}

// Each handle is looked up afresh, and screen contexts are passed over: those end through
// CloseScreenContext.
void FreeContextsOf(HINSTANCE instance) {
    for (HDC dc : DeviceContexts().OwnedBy(instance)) {
        if (DeviceContext* entry = FindDeviceContext(dc); entry != nullptr && entry->memory) RemoveContext(dc, *entry);
    }
}

bool CloseScreenContext(HDC dc) {
    DeviceContext* entry = FindDeviceContext(dc);
    if (entry == nullptr || entry->memory) return false;
    RemoveContext(dc, *entry);
    return true;
}

}  // namespace platform::gdi

namespace gdi = platform::gdi;

// GetDC and ReleaseDC belong to the window system (user/window_contexts.cpp).

HDC WINAPI CreateCompatibleDC(HDC dc) {
    if (!platform::core::EnterCall(Call::CreateCompatibleDC, dc)) return 0;
    // `dc` is only checked, and 0 is accepted: nothing is copied from it, so the new context
    // starts with the default objects.
    if (dc != 0 && gdi::FindDeviceContext(dc) == nullptr) return 0;
    gdi::DeviceContext memory;
    memory.memory = true;
    return gdi::AddContext(memory);
}

BOOL WINAPI DeleteDC(HDC dc) {
    if (!platform::core::EnterCall(Call::DeleteDC, dc)) return FALSE;
    gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    // Screen contexts go back with ReleaseDC.
    if (entry == nullptr || !entry->memory) return FALSE;
    gdi::RemoveContext(dc, *entry);
    return TRUE;
}

// The kind of object is found by trying the bitmaps, then the brushes; anything else, a palette
// included, gives 0. These lookups also let the helpers use the object without a null check.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    if (!platform::core::EnterCall(Call::SelectObject, dc, object)) return 0;
    gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    if (entry == nullptr) return 0;
    if (gdi::FindBitmap(object) != nullptr) return gdi::SelectBitmap(dc, *entry, object);
    if (gdi::FindBrush(object) != nullptr) return gdi::SelectBrush(*entry, object);
    return 0;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!platform::core::EnterCall(Call::CreateCompatibleBitmap, dc, width, height)) return 0;
    const gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    if (entry == nullptr) return 0;
    // The format follows the surface that `dc` draws into now: for a memory context, that of its
    // selected bitmap, which is the default one until another is selected.
    std::optional<gdi::Surface> surface =
        gdi::Surface::Create(width, height, gdi::FormatOf(*entry), gdi::Contents::Black, gdi::MemoryPool::Global);
    return surface ? gdi::AddBitmap(std::move(*surface)) : HBITMAP{0};
}
