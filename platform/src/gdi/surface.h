// Pixel storage of bitmaps and the screen: rows of 32-bit XRGB, or one byte per monochrome pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/surface_limits.h"
#include "gdi/colour_lookup.h"
#include "platform/gdi.h"

namespace platform::gdi {

enum class PixelFormat : std::uint8_t { Monochrome, TrueColour };

inline constexpr std::uint32_t kBlack = 0x00000000;
inline constexpr std::uint32_t kWhite = 0x00FFFFFF;
// A pixel of a decoded DIB that its run-length stream left undefined: the destination keeps its
// own pixel there. Device surfaces never hold it.
inline constexpr std::uint32_t kUndefinedPixel = 0xFF000000;

// Widths and heights are 16-bit signed on this platform.
inline constexpr int kMaxExtent = core::kLargestSurfaceSide;

// Monochrome pixels are 1 for white (the background colour) and 0 for everything else.
constexpr std::uint8_t MonoFromColour(std::uint32_t xrgb) { return xrgb == kWhite ? 1 : 0; }
constexpr std::uint32_t ColourFromMono(std::uint8_t bit) { return bit != 0 ? kWhite : kBlack; }

constexpr std::uint32_t XrgbFromColorref(COLORREF colour) {
    return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}
constexpr std::uint32_t XrgbFromEntry(const PALETTEENTRY& entry) {
    return (static_cast<std::uint32_t>(entry.peRed) << 16) | (static_cast<std::uint32_t>(entry.peGreen) << 8) |
           entry.peBlue;
}
constexpr std::uint32_t XrgbFromQuad(const RGBQUAD& quad) {
    return (static_cast<std::uint32_t>(quad.rgbRed) << 16) | (static_cast<std::uint32_t>(quad.rgbGreen) << 8) |
           quad.rgbBlue;
}

// Where pixel memory counts: bitmaps and the DIBs decoded for them live in global memory and
// share its ceiling; the screen and the windows' stores are the display's and never fail for it.
enum class MemoryPool : std::uint8_t { Display, Global };

// Pixel memory with rows that start on 64-byte boundaries. Large blocks come straight from the
// kernel, those of bitmaps with huge pages asked for, since faulting in fresh memory page by page
// costs more than decoding into it; small ones come from the heap.
class PixelMemory {
public:
    PixelMemory() = default;
    // Null memory when the block cannot be had (in the global pool, also when it would pass the
    // global-memory ceiling). Blocks from the kernel are zero-filled anyway; heap blocks are
    // cleared only when `zeroed` asks for it.
    static PixelMemory Allocate(std::size_t bytes, bool zeroed, MemoryPool pool);
    PixelMemory(const PixelMemory& other);
    PixelMemory& operator=(const PixelMemory& other);
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    ~PixelMemory();

    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return bytes_; }

private:
    void Release();
    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped from the kernel, 0 for a heap block
    MemoryPool pool_ = MemoryPool::Display;
};

// Rows of pixels in memory, top row first, `row_bytes` apart.
template <class Pixel>
struct PixelRows {
    std::uint8_t* base;
    std::size_t row_bytes;
    int width;
    int height;
    Pixel* Row(int y) const { return reinterpret_cast<Pixel*>(base + static_cast<std::size_t>(y) * row_bytes); }
};

// What a new surface holds: black, or whatever the memory held, for a caller that writes every
// pixel itself and so need not pay for clearing first.
enum class Contents : std::uint8_t { Black, Unspecified };

class Surface {
public:
    // Nothing for a size outside 1 .. kMaxExtent or one that cannot be allocated. Pixels start
    // black unless `contents` says the caller writes them all.
    static std::optional<Surface> Create(int width, int height, PixelFormat format, Contents contents = Contents::Black,
                                         MemoryPool pool = MemoryPool::Display);

    int Width() const { return width_; }
    int Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    // From one row to the next: a multiple of 64, so often more than the width's pixels.
    std::size_t RowBytes() const { return row_bytes_; }
    bool IsMonochrome() const { return format_ == PixelFormat::Monochrome; }

    // Row y, top row first. Only the row type of the surface's format is valid. Every row starts
    // on a 64-byte boundary, so whole-row copies between surfaces are aligned alike.
    std::uint32_t* XrgbRow(int y) {
        all_zero_ = false;
        return reinterpret_cast<std::uint32_t*>(memory_.Data() + Offset(y));
    }
    const std::uint32_t* XrgbRow(int y) const {
        return reinterpret_cast<const std::uint32_t*>(memory_.Data() + Offset(y));
    }
    std::uint8_t* MonoRow(int y) {
        all_zero_ = false;
        return memory_.Data() + Offset(y);
    }
    const std::uint8_t* MonoRow(int y) const { return memory_.Data() + Offset(y); }

    // Whether every pixel is known to be all zero bits (black), as a new surface's are until its
    // rows are first written through: whoever would write zeros there can leave the memory alone,
    // so that fresh pages are not touched at all.
    bool AllZero() const { return all_zero_; }

    std::uint32_t Pixel(int x, int y) const;
    // Row y as XRGB: the row itself for true colour, else expanded into `scratch`.
    const std::uint32_t* RowAsXrgb(int y, std::vector<std::uint32_t>& scratch) const;
    // Stores width() XRGB pixels as row y, mapping colours for a monochrome surface.
    void StoreRow(int y, const std::uint32_t* pixels);

private:
    Surface(int width, int height, PixelFormat format, std::size_t rowBytes)
        : width_(width), height_(height), format_(format), row_bytes_(rowBytes) {}
    std::size_t Offset(int y) const { return static_cast<std::size_t>(y) * row_bytes_; }

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::TrueColour;
    std::size_t row_bytes_ = 0;  // a multiple of 64
    PixelMemory memory_;
    bool all_zero_ = false;
};

// Copies `count` pixels between rows that may sit at different offsets from a 64-byte boundary.
void CopyPixels(const std::uint32_t* source, std::uint32_t* destination, std::size_t count);

}  // namespace platform::gdi
