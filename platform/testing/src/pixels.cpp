// The GDI half of platform::testing: pixels of bitmaps and of the screen.
#include "gdi/objects.h"
#include "gdi/screen_surface.h"
#include "platform/testing.h"

namespace platform::testing {
namespace {

// Shared by the bitmap and screen readers, so both turn a position outside the surface into
// nullopt before the surface is asked for a pixel.
std::optional<std::uint32_t> PixelOf(const gdi::Surface& surface, int x, int y) {
    // Width and height are exclusive: on a surface 640 wide, x = 639 is read and x = 640 gives
    // nullopt.
    if (x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height()) return std::nullopt;
    return surface.Pixel(x, y);
}

}  // namespace

std::optional<std::uint32_t> BitmapPixel(std::uint16_t bitmap, int x, int y) {
    const gdi::Bitmap* entry = gdi::FindBitmap(bitmap);
    if (entry == nullptr) return std::nullopt;
    return PixelOf(entry->surface, x, y);
}

std::optional<std::uint32_t> ScreenPixel(int x, int y) { return PixelOf(gdi::ScreenSurface(), x, y); }

bool SetScreenSize(int width, int height) { return gdi::ResizeScreen(width, height); }

}  // namespace platform::testing
