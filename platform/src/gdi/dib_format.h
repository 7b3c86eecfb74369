// Reading device-independent bitmaps: the header's limits, the colour table, and the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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
};

// 1, 4, 8 or 24 bits uncompressed; BI_RLE8 at 8 bits; BI_RLE4 at 4 bits.
bool IsSupportedFormat(WORD bitCount, DWORD compression);

// Nothing for a header this GDI does not handle: fewer than 40 bytes, sizes outside
// 1 .. 32767, bit counts other than 1, 4, 8 and 24, compressions other than BI_RGB, BI_RLE8 at
// 8 bits and BI_RLE4 at 4 bits, and run-length bits without a length or stored top-down.
std::optional<DibFormat> ReadDibFormat(const BITMAPINFOHEADER* header);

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

// The same for an uncompressed DIB of up to 8 bits, as its pixel values: the whole image into
// `out`, indexed pixels of its size.
void DecodeUncompressedIndices(const DibFormat& format, const BYTE* bits, IndexedPixels& out);

}  // namespace platform::gdi
