// GetDIBits: device bitmaps captured as DIBs at 1, 4, 8 or 24 bits, uncompressed or run-length
// encoded, and at 16 or 32 bits, with BI_RGB's masks or the caller's.
//
// The colour table of a capture comes from the palette selected into the device context, and
// each pixel takes the nearest table colour (capture_colours.h). With DIB_PAL_COLORS the table
// holds the indices 0, 1, ... and pixels take the nearest of those palette entries.
//
// A run-length capture's size is known only once it is encoded: a query without bits encodes it
// as the capture does.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/calls.h"
#include "gdi/capture_colours.h"
#include "gdi/device_context.h"
#include "gdi/dib_format.h"
#include "gdi/rle.h"
#include "platform/colour_table.h"

using platform::core::Call;

namespace platform::gdi {
namespace {

struct CaptureRequest {
    const Surface* surface = nullptr;
    WORD bit_count = 0;
    DWORD compression = BI_RGB;
    int first_row = 0;  // bitmap row of the first captured (lowest) scan line
    int lines = 0;
    std::size_t stride = 0;
    bool top_down = false;  // the lines are stored top row first
    PixelMasks masks{};     // of 16- and 32-bit pixels

    // The bitmap row (counted from the top) that stored line `line` holds.
    int RowOfLine(int line) const { return top_down ? first_row - lines + 1 + line : first_row - line; }

    std::size_t UncompressedSize() const { return stride * static_cast<std::size_t>(lines); }
};

// Blue, green and red bytes of the colours that `colourAt` gives for pixels 0 .. width - 1.
template <class ColourAt>
void PackBgr(std::size_t width, ColourAt colourAt, BYTE* out) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // An XRGB word in memory is blue, green, red, 0: each store of four bytes puts one pixel,
        // and the next pixel's store overwrites the zero. The last pixel goes byte by byte.
        for (; x + 1 < width; ++x, out += 3) {
            const std::uint32_t colour = colourAt(x);
            std::memcpy(out, &colour, sizeof colour);
        }
    }
    for (; x < width; ++x, out += 3) {
        const std::uint32_t colour = colourAt(x);
        out[0] = static_cast<BYTE>(colour);
        out[1] = static_cast<BYTE>(colour >> 8);
        out[2] = static_cast<BYTE>(colour >> 16);
    }
}

// The captured rows, as values of the capture's colours or as 24-bit colours.
class CaptureRows {
public:
    CaptureRows(const Surface& surface, CaptureColours& colours)
        : surface_(surface), colours_(colours), values_(static_cast<std::size_t>(surface.Width())) {}

    // The capture's values of row y (counted from the top), valid until the next call.
    const std::uint8_t* Values(int y) {
        colours_.MapRow(surface_.RowAsXrgb(y, scratch_), values_.size(), values_.data());
        return values_.data();
    }

    // Row y as XRGB colours, valid until the next call.
    const std::uint32_t* Xrgb(int y) { return surface_.RowAsXrgb(y, scratch_); }

    // Row y as blue, green, red bytes.
    void Bgr(int y, BYTE* out) {
        const std::uint32_t* pixels = surface_.RowAsXrgb(y, scratch_);
        PackBgr(
            values_.size(), [pixels](std::size_t x) { return pixels[x] & 0x00FFFFFFu; }, out);
    }

private:
    const Surface& surface_;
    CaptureColours& colours_;
    std::vector<std::uint8_t> values_;
    std::vector<std::uint32_t> scratch_;
};

// Packs 1- or 4-bit values high bits first, clearing the rest of the stride.
void PackValues(const std::uint8_t* values, std::size_t width, WORD bitCount, std::size_t stride, BYTE* out) {
    std::memset(out, 0, stride);
    const unsigned perByte = 8u / bitCount;
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned shift = (perByte - 1 - static_cast<unsigned>(x % perByte)) * bitCount;
        out[x / perByte] = static_cast<BYTE>(out[x / perByte] | (values[x] << shift));
    }
}

// The uncompressed scan lines, bottom-up, into `out` (request.UncompressedSize() bytes).
void CaptureUncompressed(const CaptureRequest& request, CaptureColours& colours, BYTE* out) {
    const auto width = static_cast<std::size_t>(request.surface->Width());
    CaptureRows rows(*request.surface, colours);
    const bool masked = request.bit_count == 16 || request.bit_count == 32;
    const MaskedRowEncoder encoder(masked ? request.masks : DefaultMasks(32), masked ? request.bit_count : WORD{32});
    for (int line = 0; line < request.lines; ++line, out += request.stride) {
        const int y = request.RowOfLine(line);
        if (masked) {
            encoder.Row(rows.Xrgb(y), width, request.stride, out);
        } else if (request.bit_count == 24) {
            rows.Bgr(y, out);
            std::memset(out + 3 * width, 0, request.stride - 3 * width);
        } else if (request.bit_count == 8) {
            std::memcpy(out, rows.Values(y), width);
            std::memset(out + width, 0, request.stride - width);
        } else {
            PackValues(rows.Values(y), width, request.bit_count, request.stride, out);
        }
    }
}

// The run-length encoded scan lines, bottom-up, and the end of bitmap.
std::vector<BYTE> CaptureCompressed(const CaptureRequest& request, CaptureColours& colours) {
    const auto width = static_cast<std::size_t>(request.surface->Width());
    std::vector<BYTE> bits;
    // As much as the uncompressed lines: seldom outgrown, and untouched memory costs nothing.
    bits.reserve(request.UncompressedSize());
    CaptureRows rows(*request.surface, colours);
    RleRowEncoder encoder(request.compression);
    for (int line = 0; line < request.lines; ++line) {
        encoder.AppendRow(std::span<const std::uint8_t>(rows.Values(request.RowOfLine(line)), width), bits);
    }
    AppendRleEnd(bits);
    return bits;
}

// A run-length capture: its size, and its bits copied to `bits` unless that is null. Nothing
// when `room` (0 for any) is too small for the bits.
std::optional<std::size_t> CaptureRle(const CaptureRequest& request, CaptureColours& colours, BYTE* bits,
                                      std::size_t room) {
    const std::vector<BYTE> encoded = CaptureCompressed(request, colours);
    const std::size_t size = encoded.size();
    if (bits == nullptr) return size;
    if (room != 0 && room < size) return std::nullopt;
    std::memcpy(bits, encoded.data(), size);
    return size;
}

// An uncompressed capture: as CaptureRle, but only the size is worked out for a query.
std::optional<std::size_t> CaptureRgb(const CaptureRequest& request, CaptureColours& colours, BYTE* bits,
                                      std::size_t room) {
    const std::size_t size = request.UncompressedSize();
    if (bits == nullptr) return size;
    if (room != 0 && room < size) return std::nullopt;
    CaptureUncompressed(request, colours, bits);
    return size;
}

void WriteColourTable(BYTE* table, const std::vector<std::uint32_t>& colours, UINT usage) {
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (usage == DIB_PAL_COLORS) {
            const WORD index = static_cast<WORD>(i);
            std::memcpy(table + 2 * i, &index, sizeof index);
        } else {
            const RGBQUAD quad{static_cast<BYTE>(colours[i]), static_cast<BYTE>(colours[i] >> 8),
                               static_cast<BYTE>(colours[i] >> 16), 0};
            std::memcpy(table + 4 * i, &quad, sizeof quad);
        }
    }
}

// The masks of a 16- or 32-bit capture: BI_RGB's, or those the caller stored in `info`; a
// BI_BITFIELDS request without any is given the usual ones (5-6-5 at 16 bits), written back.
// Nothing for masks that are not each one run of bits within the pixel.
std::optional<PixelMasks> CaptureMasks(BITMAPINFO& info) {
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (header.biBitCount != 16 && header.biBitCount != 32) return PixelMasks{};
    if (header.biCompression != BI_BITFIELDS) return DefaultMasks(header.biBitCount);
    BYTE* stored = reinterpret_cast<BYTE*>(&info) + MaskOffset(header.biSize, BI_BITFIELDS);
    PixelMasks masks{};
    std::memcpy(masks.data(), stored, sizeof masks);
    if (masks == PixelMasks{}) {
        masks = DefaultBitFieldMasks(header.biBitCount);
        std::memcpy(stored, masks.data(), sizeof masks);
    }
    if (!MasksFit(masks, header.biBitCount)) return std::nullopt;
    return masks;
}

// The formats a capture gives: those a DIB may have, but BI_ALPHABITFIELDS (a bitmap holds no
// alpha to give) and run-length bits stored top-down.
bool CanCapture(const BITMAPINFOHEADER& header) {
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression == BI_ALPHABITFIELDS) return false;
    if (!IsSupportedFormat(header.biBitCount, header.biCompression)) return false;
    return !(IsRunLength(header.biCompression) && header.biHeight < 0);
}

}  // namespace
}  // namespace platform::gdi

namespace gdi = platform::gdi;

int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT first, UINT lines, void FAR* bits, BITMAPINFO FAR* info, UINT usage) {
    if (!platform::core::EnterCall(Call::GetDIBits, dc, bitmap, first, lines, bits, info, usage)) return 0;
    const gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    const gdi::Bitmap* source = gdi::FindBitmap(bitmap);
    if (entry == nullptr || source == nullptr || info == nullptr) return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (!gdi::CanCapture(header) || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return 0;
    const gdi::Surface& surface = source->surface;
    if (first >= surface.Height()) return 0;
    gdi::CaptureRequest request;
    request.surface = &surface;
    request.bit_count = header.biBitCount;
    request.compression = header.biCompression;
    request.first_row = surface.Height() - 1 - first;
    request.lines = std::min<int>(lines, surface.Height() - first);
    request.stride = (static_cast<std::size_t>(surface.Width()) * header.biBitCount + 31) / 32 * 4;
    request.top_down = header.biHeight < 0;
    if (request.lines <= 0) return 0;
    const std::optional<gdi::PixelMasks> masks = gdi::CaptureMasks(*info);
    if (!masks) return 0;
    request.masks = *masks;

    const gdi::Palette* palette = gdi::FindPalette(entry->palette);
    gdi::CaptureColours colours(*palette, entry->palette == gdi::DefaultPalette(), header.biBitCount,
                                DibPixelColourCount(header.biBitCount, header.biClrUsed), usage);
    BYTE* out = static_cast<BYTE*>(bits);
    const std::optional<std::size_t> size = gdi::IsRunLength(request.compression)
                                                ? gdi::CaptureRle(request, colours, out, header.biSizeImage)
                                                : gdi::CaptureRgb(request, colours, out, header.biSizeImage);
    if (!size) return 0;

    header.biWidth = surface.Width();
    header.biHeight = request.top_down ? -surface.Height() : surface.Height();
    header.biPlanes = 1;
    header.biSizeImage = static_cast<DWORD>(*size);
    gdi::WriteColourTable(reinterpret_cast<BYTE*>(info) + header.biSize, colours.Colours(), usage);
    return request.lines;
}
