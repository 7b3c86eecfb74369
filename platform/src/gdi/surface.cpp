// Pixel storage of bitmaps and the screen, and the row copy that every blit uses.
#include "gdi/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/memory_ceiling.h"
#include "core/page_memory.h"
#include "core/surface_limits.h"

namespace platform::gdi {
namespace {
constexpr std::size_t kMaxPixels = core::kLargestSurfacePixels;
constexpr std::size_t kRowAlignment = 64;
using core::kHugePage;
using core::RoundUp;

bool WithinExtent(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxExtent && height <= kMaxExtent;
}
}  // namespace

PixelMemory PixelMemory::Allocate(std::size_t bytes, bool zeroed, MemoryPool pool) {
    PixelMemory memory;
    const bool counted = pool == MemoryPool::Global;
    if (counted && !core::ReserveGlobalMemory(bytes)) return memory;
    // From a huge page on, blocks come from the kernel in whole huge pages. The display's (the
    // screen, the windows' stores and frames) come in small pages: a first frame waits for them,
    // and a huge page that the kernel is slow to clear stalls it for milliseconds (at 3840x2160,
    // a median first frame of 57 ms in small pages, 79 ms in huge ones); much of such a store is
    // often never written at all.
    if (bytes >= kHugePage) {
        const std::size_t mapped = RoundUp(bytes, kHugePage);
        memory.data_ =
            core::MapPages(mapped, pool == MemoryPool::Display ? core::PageSize::Small : core::PageSize::Huge);
        memory.mapped_ = memory.data_ != nullptr ? mapped : 0;
    } else {
        memory.data_ = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, RoundUp(bytes, kRowAlignment)));
        if (memory.data_ != nullptr && zeroed) std::memset(memory.data_, 0, bytes);
    }
    if (memory.data_ != nullptr) {
        memory.bytes_ = bytes;
        memory.pool_ = pool;
    } else if (counted) {
        core::ReturnGlobalMemory(bytes);
    }
    return memory;
}

PixelMemory::PixelMemory(const PixelMemory& other) : PixelMemory(Allocate(other.bytes_, false, other.pool_)) {
    if (other.data_ == nullptr) return;
    // Like the standard containers, a copy that cannot be had throws.
    if (data_ == nullptr) throw std::bad_alloc();
    std::memcpy(data_, other.data_, bytes_);
}

PixelMemory& PixelMemory::operator=(const PixelMemory& other) {
    if (this != &other) *this = PixelMemory(other);
    return *this;
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      pool_(other.pool_) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        pool_ = other.pool_;
    }
    return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() {
    if (data_ != nullptr && pool_ == MemoryPool::Global) core::ReturnGlobalMemory(bytes_);
    if (mapped_ != 0) {
        core::UnmapPages(data_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    bytes_ = 0;
    mapped_ = 0;
}

std::optional<Surface> Surface::Create(int width, int height, PixelFormat format, Contents contents, MemoryPool pool) {
    if (!WithinExtent(width, height)) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels > kMaxPixels) return std::nullopt;
    const std::size_t pixelBytes = format == PixelFormat::TrueColour ? sizeof(std::uint32_t) : 1;
    const std::size_t rowBytes = RoundUp(static_cast<std::size_t>(width) * pixelBytes, kRowAlignment);
    Surface surface(width, height, format, rowBytes);
    // Black is all zero bits in both formats.
    surface.memory_ =
        PixelMemory::Allocate(rowBytes * static_cast<std::size_t>(height), contents == Contents::Black, pool);
    if (surface.memory_.Data() == nullptr) return std::nullopt;
    surface.all_zero_ = contents == Contents::Black;
    return surface;
}

std::uint32_t Surface::Pixel(int x, int y) const {
    return IsMonochrome() ? ColourFromMono(MonoRow(y)[x]) : XrgbRow(y)[x];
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
        CopyPixels(pixels, XrgbRow(y), static_cast<std::size_t>(width_));
        return;
    }
    std::uint8_t* bits = MonoRow(y);
    for (int x = 0; x < width_; ++x) bits[x] = MonoFromColour(pixels[x]);
}

void CopyPixels(const std::uint32_t* source, std::uint32_t* destination, std::size_t count) {
    // The C library copies large blocks with a string instruction that runs many times slower
    // when source and destination sit at different offsets from a 64-byte boundary; below 2 KiB
    // it uses vector moves instead. So such copies go in pieces of that size.
    constexpr std::size_t kPiece = 2048 / sizeof(std::uint32_t);
    const auto offset = (reinterpret_cast<std::uintptr_t>(source) ^ reinterpret_cast<std::uintptr_t>(destination));
    if ((offset & (kRowAlignment - 1)) == 0) {
        std::memcpy(destination, source, count * sizeof *source);
        return;
    }
    for (std::size_t done = 0; done < count; done += kPiece) {
        std::memcpy(destination + done, source + done, std::min(kPiece, count - done) * sizeof *source);
    }
}

}  // namespace platform::gdi
