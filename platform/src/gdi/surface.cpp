// Pixel storage of bitmaps and the screen.
#include "gdi/surface.h"

#include <algorithm>
#include <new>

namespace platform::gdi {
namespace {
// Beyond this a surface is refused like an exhausted heap (a 32767 x 8192 true colour bitmap).
constexpr std::size_t kMaxPixels = std::size_t{32767} * 8192;
}  // namespace

std::optional<Surface> Surface::Create(int width, int height, PixelFormat format) {
    if (width < 1 || height < 1 || width > kMaxExtent || height > kMaxExtent) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels > kMaxPixels) return std::nullopt;
    Surface surface(width, height, format);
    try {
        if (format == PixelFormat::TrueColour) {
            surface.xrgb_.assign(pixels, kBlack);
        } else {
            surface.mono_.assign(pixels, 0);
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return surface;
}

std::uint32_t Surface::Pixel(int x, int y) const {
    const std::size_t at = Offset(y) + static_cast<std::size_t>(x);
    return IsMonochrome() ? ColourFromMono(mono_[at]) : xrgb_[at];
}

void Surface::Fill(std::uint32_t xrgb) {
    if (IsMonochrome()) {
        std::fill(mono_.begin(), mono_.end(), MonoFromColour(xrgb));
    } else {
        std::fill(xrgb_.begin(), xrgb_.end(), xrgb);
    }
}

const std::uint32_t* Surface::RowAsXrgb(int y, std::vector<std::uint32_t>& scratch) const {
    if (!IsMonochrome()) return XrgbRow(y);
    scratch.resize(static_cast<std::size_t>(width_));
    const std::uint8_t* bits = MonoRow(y);
    for (std::size_t x = 0; x < scratch.size(); ++x) scratch[x] = ColourFromMono(bits[x]);
    return scratch.data();
}

void Surface::StoreRow(int y, const std::uint32_t* pixels) {
    if (!IsMonochrome()) {
        std::copy_n(pixels, width_, XrgbRow(y));
        return;
    }
    std::uint8_t* bits = MonoRow(y);
    for (int x = 0; x < width_; ++x) bits[x] = MonoFromColour(pixels[x]);
}

}  // namespace platform::gdi
