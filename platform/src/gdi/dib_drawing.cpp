// CreateDIBitmap and StretchDIBits: DIB pixels into device bitmaps and device contexts.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/calls.h"
#include "gdi/dib_format.h"
#include "gdi/raster.h"

using platform::core::Call;

namespace platform::gdi {
namespace {

const Palette& SelectedPalette(const DeviceContext& dc) {
    const Palette* palette = FindPalette(dc.palette);
    return palette != nullptr ? *palette : *FindPalette(DefaultPalette());
}

// The DIB's pixels as a true-colour surface of its width, top row first: `rows` rows from
// `firstRow` when uncompressed, the whole image when run-length encoded.
std::optional<Surface> DecodeToSurface(const DibFormat& format, const void* bits, const BITMAPINFO* info, UINT usage,
                                       const DeviceContext& dc, bool undefinedIsEntryZero, int firstRow, int rows) {
    const std::optional<ColourTable> colours = ReadColourTable(info, format, usage, SelectedPalette(dc));
    if (!colours) return std::nullopt;
    if (IsRunLength(format.compression)) {
        firstRow = 0;
        rows = format.height;
    }
    // The decoder writes every pixel, so the memory need not be cleared first.
    std::optional<Surface> surface =
        Surface::Create(format.width, rows, PixelFormat::TrueColour, Contents::Unspecified, MemoryPool::Global);
    if (!surface) return std::nullopt;
    DecodeDib(format, static_cast<const BYTE*>(bits), *colours, undefinedIsEntryZero ? (*colours)[0] : kUndefinedPixel,
              firstRow, *surface);
    return surface;
}

// Whether the DIB decodes straight into a true-colour bitmap of this size, writing every pixel.
bool DecodesStraightInto(const DibFormat& format, int width, int height, PixelFormat pixels) {
    return pixels == PixelFormat::TrueColour && format.width == width && format.height == height;
}

std::optional<DibFormat> ReadInitialisingFormat(const void* bits, const BITMAPINFO* info) {
    if (bits == nullptr) return std::nullopt;
    return ReadDecodingFormat(info);
}

// Copies `pixels` whole into `target` with its top row at row `top`, clipped to the target.
void CopyInto(Surface& target, const Surface& pixels, int top) {
    BlitJob job;
    job.destination = &target;
    job.clip = Rect{0, 0, target.Width(), target.Height()};
    job.to = BlitRect{0, top, pixels.Width(), pixels.Height()};
    job.source = &pixels;
    job.from = BlitRect{0, 0, pixels.Width(), pixels.Height()};
    job.rop = RopCode(SRCCOPY);
    RunBlit(job);
}

// Sets a new bitmap's pixels from the DIB, its bottom rows to the DIB's bottom rows.
bool InitialiseBitmap(Surface& target, const void* bits, const BITMAPINFO* info, UINT usage, const DeviceContext& dc) {
    const std::optional<DibFormat> format = ReadInitialisingFormat(bits, info);
    if (!format) return false;
    if (DecodesStraightInto(*format, target.Width(), target.Height(), target.Format())) {
        const std::optional<ColourTable> colours = ReadColourTable(info, *format, usage, SelectedPalette(dc));
        if (!colours) return false;
        // The bitmap holds its pixels as the colours it is drawn from, decoded before the call
        // returns; a run-length stream's undefined pixels take colour-table entry 0.
        DecodeDib(*format, static_cast<const BYTE*>(bits), *colours, (*colours)[0], 0, target);
        return true;
    }
    // Another size or a monochrome bitmap: decoded apart, then copied in.
    std::optional<Surface> pixels = DecodeToSurface(*format, bits, info, usage, dc, true, 0, format->height);
    if (!pixels) return false;
    CopyInto(target, *pixels, target.Height() - pixels->Height());
    return true;
}

// The scan lines of `lines` rows from bottom-up line `start` of a DIB whose bits hold just them:
// an uncompressed format of that many rows, in the DIB's own order. Run-length bits always hold
// the whole image. Nothing for a band outside the DIB.
std::optional<DibFormat> BandFormat(DibFormat format, UINT start, UINT lines) {
    if (IsRunLength(format.compression)) {
        if (start != 0) return std::nullopt;
        return format;
    }
    if (start >= static_cast<UINT>(format.height) || lines == 0) return std::nullopt;
    format.height = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(format.height) - start));
    return format;
}

// The source rectangle in the decoded surface's top-down rows. The DIB's own origin is its
// lower left corner for bottom-up rows and its upper left for top-down ones.
BlitRect SourceRectangle(const DibFormat& format, int x, int y, int width, int height) {
    if (format.top_down) return BlitRect{x, y, width, height};
    const std::int64_t count = height < 0 ? -std::int64_t{height} : height;
    const std::int64_t low = height < 0 ? std::int64_t{y} + height : y;
    const std::int64_t top = format.height - low - count;
    return BlitRect{x, height < 0 ? top + count : top, width, height};
}

}  // namespace
}  // namespace platform::gdi

namespace {

// StretchDIBits reports the number of source lines.
int LinesDrawn(int heightSource) {
    const std::int64_t lines = heightSource < 0 ? -std::int64_t{heightSource} : heightSource;
    return static_cast<int>(std::min<std::int64_t>(lines, 0x7FFFFFFF));
}

}  // namespace

namespace gdi = platform::gdi;

HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER FAR* header, DWORD init, const void FAR* bits,
                              const BITMAPINFO FAR* info, UINT usage) {
    if (!platform::core::EnterCall(Call::CreateDIBitmap, dc, header, init, bits, info, usage)) return 0;
    const gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    if (entry == nullptr) return 0;
    const std::optional<gdi::DibFormat> format = gdi::ReadDibFormat(header);
    if (!format) return 0;
    const gdi::PixelFormat pixels = gdi::FormatOf(*entry);
    const bool initialise = (init & CBM_INIT) != 0;
    // A bitmap that the DIB fills completely is not cleared first: for a large one that would
    // double the time spent writing fresh memory.
    const std::optional<gdi::DibFormat> source = initialise ? gdi::ReadInitialisingFormat(bits, info) : std::nullopt;
    const bool filled = source && gdi::DecodesStraightInto(*source, format->width, format->height, pixels);
    std::optional<gdi::Surface> surface =
        gdi::Surface::Create(format->width, format->height, pixels,
                             filled ? gdi::Contents::Unspecified : gdi::Contents::Black, gdi::MemoryPool::Global);
    if (!surface) return 0;
    if (initialise && !gdi::InitialiseBitmap(*surface, bits, info, usage, *entry)) return 0;
    return gdi::AddBitmap(std::move(*surface));
}

int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void FAR* bits, const BITMAPINFO FAR* info,
                     UINT usage) {
    if (!platform::core::EnterCall(Call::SetDIBits, dc, bitmap, start, lines, bits, info, usage)) return 0;
    const gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    gdi::Bitmap* target = gdi::FindBitmap(bitmap);
    if (entry == nullptr || target == nullptr) return 0;
    const std::optional<gdi::DibFormat> whole = gdi::ReadInitialisingFormat(bits, info);
    const std::optional<gdi::DibFormat> band = whole ? gdi::BandFormat(*whole, start, lines) : std::nullopt;
    if (!band) return 0;
    std::optional<gdi::Surface> pixels = gdi::DecodeToSurface(*band, bits, info, usage, *entry, true, 0, band->height);
    if (!pixels) return 0;
    gdi::Surface& surface = target->surface;
    const std::int64_t top = std::int64_t{surface.Height()} - std::int64_t{start} - pixels->Height();
    if (top > -pixels->Height()) gdi::CopyInto(surface, *pixels, static_cast<int>(top));
    return pixels->Height();
}

int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int widthSource,
                         int heightSource, const void FAR* bits, const BITMAPINFO FAR* info, UINT usage, DWORD rop) {
    if (!platform::core::EnterCall(Call::StretchDIBits, dc, x, y, width, height, xSource, ySource, widthSource,
                                   heightSource, bits, info, usage, rop)) {
        return 0;
    }
    gdi::BlitJob job;
    if (!gdi::PrepareDestination(dc, x, y, width, height, rop, job) || info == nullptr) return 0;
    const std::optional<gdi::DibFormat> format = gdi::ReadDecodingFormat(info);
    if (!format || widthSource == 0 || heightSource == 0) return 0;
    std::optional<gdi::Surface> pixels;
    if (gdi::RopUsesSource(job.rop)) {
        if (bits == nullptr) return 0;
        job.from = gdi::SourceRectangle(*format, xSource, ySource, widthSource, heightSource);
        // Only the rows the source rectangle covers are decoded.
        const std::int64_t low = job.from.height < 0 ? job.from.y + job.from.height : job.from.y;
        const std::int64_t top = std::max<std::int64_t>(low, 0);
        const std::int64_t end = std::min<std::int64_t>(low + std::abs(job.from.height), format->height);
        if (end <= top) return LinesDrawn(heightSource);
        pixels = gdi::DecodeToSurface(*format, bits, info, usage, *gdi::FindDeviceContext(dc), false,
                                      static_cast<int>(top), static_cast<int>(end - top));
        if (!pixels) return 0;
        if (!gdi::IsRunLength(format->compression)) job.from.y -= top;
        job.source = &*pixels;
        job.source_has_holes = gdi::IsRunLength(format->compression);
    }
    gdi::RunBlit(job);
    return LinesDrawn(heightSource);
}
