// Pixel storage of bitmaps and the screen: rows of 32-bit XRGB, or one byte per monochrome pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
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

// Something worked out from a surface's pixels as they are, kept with the surface until they may
// change: the bits of its last run-length capture.
class CachedResult {
public:
    virtual ~CachedResult() = default;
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

// A picture of up to 256 colours as its pixel values (colour-table indices), one byte a pixel,
// rows top first on 64-byte boundaries, and the colour each value stands for. The values of a run-length stream are
// kept as a copy of the stream until they are first read, so that a picture whose colours are needed first is decoded
// only once, straight into colours.
class IndexedPixels {
public:
    // Values for the caller to write. Nothing when the memory cannot be had.
    static std::optional<IndexedPixels> Create(int width, int height, const ColourTable& colours);
    // The values of a BI_RLE8 or BI_RLE4 stream of that size. Nothing when the memory for the
    // copy cannot be had.
    static std::optional<IndexedPixels> OfStream(int width, int height, const ColourTable& colours, DWORD compression,
                                                 std::span<const std::uint8_t> stream);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const ColourTable& Colours() const { return colours_; }
    // Whether the rows can be read: false when a stream is still to be decoded and the memory
    // for its values cannot be had.
    bool Readable() const;
    std::uint8_t* Row(int y) { return memory_.Data() + static_cast<std::size_t>(y) * row_bytes_; }
    // Only once Readable().
    const std::uint8_t* Row(int y) const { return memory_.Data() + static_cast<std::size_t>(y) * row_bytes_; }
    // The colours of the pixels into `out`, of the picture's size.
    void WriteColours(PixelRows<std::uint32_t> out) const;

private:
    IndexedPixels(int width, int height, std::size_t rowBytes, const ColourTable& colours)
        : width_(width), height_(height), row_bytes_(rowBytes), colours_(colours) {}

    int width_ = 0;
    int height_ = 0;
    std::size_t row_bytes_ = 0;
    ColourTable colours_{};
    // Reading the values of a stream decodes them: neither changes what the picture holds.
    mutable PixelMemory memory_;
    mutable PixelMemory stream_;  // the stream not yet decoded, or nothing
    DWORD compression_ = BI_RGB;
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
    // on a 64-byte boundary, so whole-row copies between surfaces are aligned alike. The rows that
    // can be written through drop the cached result, as the pixels may change.
    std::uint32_t* XrgbRow(int y) {
        DropCached();
        all_zero_ = false;
        return reinterpret_cast<std::uint32_t*>(PixelBytes() + Offset(y));
    }
    const std::uint32_t* XrgbRow(int y) const {
        return reinterpret_cast<const std::uint32_t*>(PixelBytes() + Offset(y));
    }
    std::uint8_t* MonoRow(int y) {
        DropCached();
        all_zero_ = false;
        return PixelBytes() + Offset(y);
    }
    const std::uint8_t* MonoRow(int y) const { return PixelBytes() + Offset(y); }

    // A true-colour surface may hold its pixels as indexed pixels (of the surface's size)
    // until its colours are first needed: a bitmap made from a DIB of up to 256 colours takes a
    // quarter of the memory that way, and a capture at up to 8 bits maps each value once rather
    // than each pixel. Any access to the rows above turns the values into colours and drops them.
    void HoldIndexedPixels(std::shared_ptr<const IndexedPixels> pixels) {
        indexed_ = std::move(pixels);
        all_zero_ = false;
    }
    // The indexed pixels the surface holds; null once they have been turned into colours (or
    // when they cannot be read).
    const IndexedPixels* HeldIndexedPixels() const {
        return indexed_ && indexed_->Readable() ? indexed_.get() : nullptr;
    }

    // What was last worked out from the pixels, kept until they may change (any write access
    // above or StoreRow); a copy of the surface shares it. Null when there is none.
    const CachedResult* Cached() const { return cached_.get(); }
    void KeepCached(std::shared_ptr<const CachedResult> result) { cached_ = std::move(result); }
    void DropCached() {
        if (cached_) cached_.reset();
    }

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
    // The pixel memory, once it holds colours. Reading held indexed pixels' colours does not
    // change the pixels, so a constant surface may do it.
    std::uint8_t* PixelBytes() const {
        if (indexed_) [[unlikely]]
            ColoursFromIndices();
        return memory_.Data();
    }
    void ColoursFromIndices() const;

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::TrueColour;
    std::size_t row_bytes_ = 0;  // a multiple of 64
    mutable PixelMemory memory_;
    mutable std::shared_ptr<const IndexedPixels> indexed_;
    std::shared_ptr<const CachedResult> cached_;
    bool all_zero_ = false;
};

// Copies `count` pixels between rows that may sit at different offsets from a 64-byte boundary.
void CopyPixels(const std::uint32_t* source, std::uint32_t* destination, std::size_t count);

}  // namespace platform::gdi
