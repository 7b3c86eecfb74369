// Reading DIB files into packed DIBs, and the pixels, headers and palettes dibtool takes from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "handles.h"
#include "input_file.h"

namespace dibtool {

// A BMP file (or a headerless DIB) read with the DIB module's bounded reader from the input's
// first bytes, and its bits read to their place in the block. A file that ends before its
// declared bits is refused with the count of bytes missing, unless `lenient`: then the missing
// bits are zero. A stream is read no further than its headers and bits, and refused when it goes
// on for more than 1 MiB behind them. Throws InputError naming the input and the reason it is
// refused (another format, an unsupported kind of bitmap, a damaged header).
OwnedDib DibFromInput(Input& input, const std::string& file, bool lenient);
// As DibFromInput, with the bits of a BMP file the DIB module reads left in the input: the block
// holds the headers and colour table only, the bits stand at DibBitsOffset in the input, and a
// stream is read no further than its headers. A kind converted on reading (bmp_variants.h) is read
// whole and comes as a complete block, its bits behind its header and table (its block is larger
// than they are; DibBitsOffset says nothing of it). A file too short for its bits is refused all
// the same.
OwnedDib DibHeaderFromInput(Input& input, const std::string& file, bool lenient);

// The bytes of a file that DibFromInput reads at once: the most its headers and colour table
// take.
inline constexpr std::size_t kHeadBytes = 14 + 0x10000;

// Reads a BMP input ("-" for standard input) with DibFromInput.
OwnedDib LoadDib(const std::string& file, bool lenient = false);
// As LoadDib, and reads PNG (DibFromPng) and netpbm input (DibFromNetpbm) as well, each known by
// its first bytes whatever its name; sets `*alphaMeant` to whether an alpha it carries is meant as
// it stands (PNG and PAM input: an alpha of 0 is transparent), not left 0 by a BMP writer.
// A PNG's rows go to `sink` when it takes them (DibFromPng); the result is empty then.
class PngRowSink;
OwnedDib LoadPicture(const std::string& file, bool lenient = false, bool* alphaMeant = nullptr,
                     PngRowSink* sink = nullptr);

// Why a bitmap with this header is not supported ("top-down bitmaps ... are not supported"), or
// "" when nothing in it is.
std::string UnsupportedReason(const BITMAPINFOHEADER& header);
// The message for a header whose sizes the DIB module cannot hold.
std::string OutOfRange(const BITMAPINFOHEADER& header);

// A copy of the block's 40-byte header.
BITMAPINFOHEADER HeaderOf(PackedDib dib);

// Bytes of one uncompressed row of the width and bit count, a multiple of 4.
std::uint64_t RowLength(std::int64_t width, unsigned bitCount);
// Why a DIB of that size cannot be made: its bits would reach the 2 GB a DIB holds. Empty when
// it fits.
std::string BitsOutOfRange(std::int64_t width, std::int64_t height, unsigned bitCount);

// The block's colour table as a palette (DibMakePalette); empty when the DIB has none.
OwnedPalette PaletteOf(PackedDib dib);

// Converts the DIB to a device bitmap (DibToBitmap); throws InputError when the platform cannot
// decode it. `palette` and `usage` are passed on unchanged.
OwnedBitmap DecodeToBitmap(PackedDib dib, const std::string& file, HPALETTE palette = 0, UINT usage = DIB_RGB_COLORS);

// Reads the bitmap's pixels back with GetDIBits at 24 bits, a band of rows at a time, and hands
// each row to `row` top row first, as blue, green, red bytes; stops when `row` returns false.
// Returns the bitmap's size; throws InputError when the pixels cannot be read.
struct PixelSize {
    int width = 0;
    int height = 0;
};
PixelSize SizeOf(HBITMAP bitmap, const std::string& file);
bool ReadRowsTopDown(HBITMAP bitmap, const std::string& file, const std::function<bool(const std::uint8_t*)>& row);

// Hands each row of 24-bit pixels to its visitor top row first, as blue, green, red bytes, and
// stops when the visitor returns false: a bitmap's rows through ReadRowsTopDown, or a file's.
using RowReader = std::function<bool(const std::function<bool(const std::uint8_t*)>&)>;

}  // namespace dibtool
