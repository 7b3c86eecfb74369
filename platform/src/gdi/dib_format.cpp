// Reading device-independent bitmaps: header, colour table and uncompressed rows.
#include "gdi/dib_format.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "gdi/rle.h"
#include "platform/colour_table.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/cpu_features.h"
#endif

namespace platform::gdi {
namespace {

// Turns a packed bitmap into rows of 32-bit XRGB pixels in two stages. The header is first checked
// and reduced to a DibFormat, and from then on the decoders go by that format alone.
// ReadDecodingFormat has to come before DecodeDib for 16- and 32-bit pixels, because it also fills
// in the masks that DecodeMasked works from. ReadColourTable takes the table's place and length
// from the same format. DecodeDib hands run-length bits to DecodeRle and sends the rest row by row
// through StoredRow to a decoder chosen by bit count.
constexpr DWORD kInfoHeaderSize = 40;

// Pixel values to the colours of a table.
struct ToColour {
    // Held by reference, so the lookup must outlive this object; DecodeUncompressed keeps it as a
    // local for its whole loop.
    const ColourLookup& colours;
    std::uint32_t operator()(unsigned value) const { return colours(value); }
};

void DecodeRow1(const BYTE* bits, int width, ToColour lookup, std::uint32_t* out) {
    const std::uint32_t zero = lookup(0);
    const std::uint32_t one = lookup(1);
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 and shifts it down by 5.
    for (int x = 0; x < width; ++x) out[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? one : zero;
}

void DecodeRow4(const BYTE* bits, int width, ToColour lookup, std::uint32_t* out) {
    lookup.colours.NibbleRow(bits, static_cast<std::size_t>(width), out);
}

void DecodeRow8(const BYTE* bits, int width, ToColour lookup, std::uint32_t* out) {
    lookup.colours.Row(bits, static_cast<std::size_t>(width), out);
}

#if defined(__x86_64__)
// Bytes ahead of the pixels being decoded that are asked to come into the cache.
constexpr std::size_t kPrefetchDistance = 2048;

// Pixels x .. x + 3, read as 16 bytes.
[[gnu::target("ssse3"), gnu::always_inline]] inline void Shuffle4(const BYTE* bits, std::size_t x, std::uint32_t* out) {
    // Bytes are stored blue, green, red, so keeping their order gives 0x00RRGGBB in a
    // little-endian word; an index of -1 writes a zero byte.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Only 12 of the 16 bytes are used, but all of them must be readable. With six pixels left
    // there are 18 bytes; with five there would be 15, one too few.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, order));
}

// Four pixels a step with one byte shuffle (SSSE3, which nearly every x86-64 processor has),
// several times as fast as byte by byte. Each step reads 16 bytes, so it stops while six pixels
// remain, which keeps its reads inside the row. Returns the pixels done.
[[gnu::target("ssse3")]] std::size_t DecodeRow24Shuffled(const BYTE* bits, std::size_t width, std::uint32_t* out) {
    std::size_t x = 0;
    // Sixteen pixels a round, with the bytes a few rounds ahead asked for early: the loads of
    // one round alone do not keep enough of memory's latency covered.
    for (; x + 18 <= width; x += 16) {
        // The fourth load of the round ends at byte 3x + 52, inside the 3x + 54 bytes that 18
        // remaining pixels guarantee. The prefetch address may lie past the row or the bitmap,
        // which is harmless because a prefetch is a hint and does not fault.
        _mm_prefetch(reinterpret_cast<const char*>(bits + 3 * x + kPrefetchDistance), _MM_HINT_T0);
        Shuffle4(bits, x, out);
        Shuffle4(bits, x + 4, out);
        Shuffle4(bits, x + 8, out);
        Shuffle4(bits, x + 12, out);
    }
    // A row of 24 pixels takes one round of 16 and one step of 4, then returns 20, leaving 4
    // pixels to the caller.
    for (; x + 6 <= width; x += 4) Shuffle4(bits, x, out);
    return x;
}

std::size_t DecodeRow24Fast(const BYTE* bits, std::size_t width, std::uint32_t* out) {
    // The shuffled version is compiled for SSSE3, so it may run only after this check. Returning 0
    // leaves the whole row to the byte loop in DecodeRow24.
    return core::HasSsse3() ? DecodeRow24Shuffled(bits, width, out) : 0;
}
#else
std::size_t DecodeRow24Fast(const BYTE*, std::size_t, std::uint32_t*) { return 0; }
#endif

void DecodeRow24(const BYTE* bits, int width, std::uint32_t* out) {
    const auto pixels = static_cast<std::size_t>(width);
    for (std::size_t x = DecodeRow24Fast(bits, pixels, out); x < pixels; ++x) {
        const BYTE* pixel = bits + 3 * x;
        out[x] = (static_cast<std::uint32_t>(pixel[2]) << 16) | (static_cast<std::uint32_t>(pixel[1]) << 8) | pixel[0];
    }
}

const BYTE* StoredRow(const DibFormat& format, const BYTE* bits, int imageRow) {
    // In a bottom-up image of 10 rows, image row 0 is stored row 9. The row must lie in 0 ..
    // height - 1, as nothing is checked here.
    const int stored = format.top_down ? imageRow : format.height - 1 - imageRow;
    return bits + static_cast<std::size_t>(stored) * format.stride;
}

void DecodeIndexedRow(const DibFormat& format, const BYTE* row, ToColour lookup, std::uint32_t* out) {
    switch (format.bit_count) {
        case 1: DecodeRow1(row, format.width, lookup, out); break;
        case 4: DecodeRow4(row, format.width, lookup, out); break;
        // Only 8 bits reach this case: IsSupportedFormat limits the depths, and DecodeUncompressed
        // has already taken 16, 24 and 32.
        default: DecodeRow8(row, format.width, lookup, out); break;
    }
}

// Asks for the first bytes of the row decoded next: bottom-up rows are read backwards through
// memory, where each row's start is a new stream that the processor does not foresee.
void PrefetchRowStart(const BYTE* row, std::size_t stride) {
#if defined(__x86_64__)
    // A row 300 bytes long gets five requests, at offsets 0 to 256. Longer rows stop at 2048
    // bytes, the distance from which DecodeRow24Shuffled's own prefetches take over.
    const std::size_t bytes = std::min(stride, kPrefetchDistance);
    for (std::size_t at = 0; at < bytes; at += 64) _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
#else
    static_cast<void>(row);
    static_cast<void>(stride);
#endif
}

void DecodeMasked(const DibFormat& format, const BYTE* bits, int firstRow, Surface& out) {
    const auto width = static_cast<std::size_t>(format.width);
    // Built once for all rows, since its constructor fills tables. The count covers only the rows
    // asked for, so a narrow band of a large image does not pay for a table of every 16-bit value.
    const MaskedRowDecoder decoder(format.masks, format.bit_count, width * static_cast<std::size_t>(out.Height()));
    for (int y = 0; y < out.Height(); ++y) {
        // Without the bound, the step after the top row of a bottom-up image would ask StoredRow
        // for stored row -1.
        if (y + 1 < out.Height()) PrefetchRowStart(StoredRow(format, bits, firstRow + y + 1), format.stride);
        decoder.Row(StoredRow(format, bits, firstRow + y), width, out.XrgbRow(y));
    }
}

void DecodeUncompressed(const DibFormat& format, const BYTE* bits, const ColourTable& colours, int firstRow,
                        Surface& out) {
    // These depths hold their colours in the pixels, so they leave before a ColourLookup is built.
    if (format.bit_count == 16 || format.bit_count == 32) {
        DecodeMasked(format, bits, firstRow, out);
        return;
    }
    const ColourLookup lookup(colours);
    for (int y = 0; y < out.Height(); ++y) {
        const BYTE* row = StoredRow(format, bits, firstRow + y);
        if (y + 1 < out.Height()) PrefetchRowStart(StoredRow(format, bits, firstRow + y + 1), format.stride);
        if (format.bit_count == 24) {
            DecodeRow24(row, format.width, out.XrgbRow(y));
        } else {
            DecodeIndexedRow(format, row, ToColour{lookup}, out.XrgbRow(y));
        }
    }
}

}  // namespace

bool IsSupportedFormat(WORD bitCount, DWORD compression) {
    switch (compression) {
        case BI_RGB:
            return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                   bitCount == 32;
        case BI_RLE8: return bitCount == 8;
        case BI_RLE4: return bitCount == 4;
        case BI_BITFIELDS:
        case BI_ALPHABITFIELDS: return bitCount == 16 || bitCount == 32;
        default: return false;
    }
}

std::optional<DibFormat> ReadDibFormat(const BITMAPINFOHEADER* header) {
    if (header == nullptr || header->biSize < kInfoHeaderSize) return std::nullopt;
    if (!IsSupportedFormat(header->biBitCount, header->biCompression)) return std::nullopt;
    const LONG width = header->biWidth;
    const LONG height = header->biHeight;
    // Bounding the height on both sides first keeps the negation below from overflowing on the
    // smallest LONG.
    if (width < 1 || width > kMaxExtent || height == 0 || height < -kMaxExtent || height > kMaxExtent) {
        return std::nullopt;
    }
    DibFormat format;
    format.width = static_cast<int>(width);
    format.height = static_cast<int>(height < 0 ? -height : height);
    format.top_down = height < 0;
    format.bit_count = header->biBitCount;
    format.compression = header->biCompression;
    format.size_image = header->biSizeImage;
    format.header_size = header->biSize;
    // Rounds the row's bits up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which
    // gives 4 units or 16 bytes.
    format.stride = (static_cast<std::size_t>(width) * header->biBitCount + 31) / 32 * 4;
    // DecodeDib uses size_image as the length of the run-length stream, so a zero there would
    // leave nothing to read.
    if (IsRunLength(format.compression) && (format.top_down || format.size_image == 0)) return std::nullopt;
    format.table_entries = DibPixelColourCount(format.bit_count, header->biClrUsed);
    return format;
}

bool ReadPixelMasks(const BITMAPINFO* info, DibFormat& format) {
    if (format.bit_count != 16 && format.bit_count != 32) return true;
    format.masks = DefaultMasks(format.bit_count);
    if (!HasBitFields(format.compression)) return true;
    // With BI_ALPHABITFIELDS, a 56-byte header holds the masks at offset 40, while a 52-byte one
    // is too short for four and has them behind it, at 52.
    const BYTE* stored = reinterpret_cast<const BYTE*>(info) + MaskOffset(format.header_size, format.compression);
    // Copies red, green and blue only; a stored alpha mask is left unread. The format's masks are
    // overwritten even when the check below fails, so a caller must drop the format on false.
    std::memcpy(format.masks.data(), stored, sizeof format.masks);
    return MasksFit(format.masks, format.bit_count);
}

std::optional<DibFormat> ReadDecodingFormat(const BITMAPINFO* info) {
    if (info == nullptr) return std::nullopt;
    std::optional<DibFormat> format = ReadDibFormat(&info->bmiHeader);
    if (format && !ReadPixelMasks(info, *format)) return std::nullopt;
    return format;
}

std::optional<ColourTable> ReadColourTable(const BITMAPINFO* info, const DibFormat& format, UINT usage,
                                           const Palette& palette) {
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return std::nullopt;
    // Entries past table_entries keep this initial value, so a pixel naming one still finds a
    // defined colour.
    ColourTable colours{};
    const BYTE* table = reinterpret_cast<const BYTE*>(info) + format.header_size;
    for (std::size_t i = 0; i < format.table_entries; ++i) {
        if (usage == DIB_RGB_COLORS) {
            RGBQUAD quad;
            // Copied out because the table's address need not be aligned for the type. The caller
            // must supply table_entries whole entries, 4 bytes each here or 2 each for palette
            // indices.
            std::memcpy(&quad, table + 4 * i, sizeof quad);
            colours[i] = XrgbFromQuad(quad);
        } else {
            WORD index = 0;
            std::memcpy(&index, table + 2 * i, sizeof index);
            colours[i] = index < palette.entries.size() ? XrgbFromEntry(palette.entries[index]) : kBlack;
        }
    }
    return colours;
}

void DecodeDib(const DibFormat& format, const BYTE* bits, const ColourTable& colours, std::uint32_t undefined,
               int firstRow, Surface& out) {
    // The colour for undefined pixels matters only to run-length streams, as uncompressed rows set
    // every pixel.
    if (!IsRunLength(format.compression)) {
        DecodeUncompressed(format, bits, colours, firstRow, out);
        return;
    }
    DecodeRle(format.compression, std::span<const std::uint8_t>(bits, format.size_image), colours, undefined, out);
}

}  // namespace platform::gdi
