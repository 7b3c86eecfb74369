// Reading device-independent bitmaps: the header's limits, the colour table, and the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gdi/dib_masks.h"
#include "gdi/objects.h"
#include "gdi/surface.h"

namespace platform::gdi {

// What a BITMAPINFOHEADER says, once it has been checked.
struct DibFormat {
    int width = 0;
    int height = 0;  // rows, always positive
    bool top_down = false;
    WORD bit_count = 0;
    DWORD compression = BI_RGB;
    DWORD size_image = 0;
    DWORD header_size = 0;
    std::size_t stride = 0;         // bytes of one uncompressed row, a multiple of 4
    std::size_t table_entries = 0;  // colour-table entries that pixel values can name
    PixelMasks masks{};             // of 16- and 32-bit pixels, once ReadPixelMasks has read them
};

constexpr bool IsRunLength(DWORD compression) { return compression == BI_RLE8 || compression == BI_RLE4; }

// 1, 4, 8, 16, 24 or 32 bits uncompressed; BI_RLE8 at 8 bits; BI_RLE4 at 4 bits; BI_BITFIELDS
// and BI_ALPHABITFIELDS at 16 and 32 bits.
bool IsSupportedFormat(WORD bitCount, DWORD compression);

// Nothing for a header this GDI does not handle: fewer than 40 bytes, sizes outside
// 1 .. 32767, a bit count and compression that IsSupportedFormat refuses, and run-length bits
// without a length or stored top-down. Rows of every other kind may be top-down.
std::optional<DibFormat> ReadDibFormat(const BITMAPINFOHEADER* header);

// Sets the masks of a 16- or 32-bit format: BI_RGB's own, or those the BITMAPINFO stores (see
// MaskOffset). False for masks that are not each one run of bits within the pixel.
bool ReadPixelMasks(const BITMAPINFO* info, DibFormat& format);
// The header of `info` read by ReadDibFormat and its masks by ReadPixelMasks: the format to
// decode pixels by.
std::optional<DibFormat> ReadDecodingFormat(const BITMAPINFO* info);

// The colours of a DIB's table: RGBQUADs, or 16-bit indices into `palette` (indices beyond
// it are black). Nothing for another usage.
std::optional<ColourTable> ReadColourTable(const BITMAPINFO* info, const DibFormat& format, UINT usage,
                                           const Palette& palette);

// Writes the DIB's pixels into `out`, a true-colour surface of the DIB's width, top row first:
// rows firstRow .. firstRow + out.Height() - 1 of the image, counted from the top. Uncompressed
// rows are read by the layout, only those asked for. Run-length bits are read within
// biSizeImage bytes and always decode the whole image (firstRow 0, the full height), and the
// pixels a stream leaves undefined are set to `undefined`.
void DecodeDib(const DibFormat& format, const BYTE* bits, const ColourTable& colours, std::uint32_t undefined,
               int firstRow, Surface& out);

}  // namespace platform::gdi
