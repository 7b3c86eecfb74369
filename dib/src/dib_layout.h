// The quantities every DIB operation derives from a header, in the widths the 16-bit code uses,
// and the limits within which those widths give exact values; rows wider than the 16-bit stride
// can hold are computed in 32 bits.
#pragma once

#include "platform/platform.h"

// Lengths of the headers as they stand in a file and in a block.
inline constexpr DWORD DIB_FILE_HEADER_BYTES = sizeof(BITMAPFILEHEADER);
inline constexpr DWORD DIB_INFO_HEADER_BYTES = sizeof(BITMAPINFOHEADER);
inline constexpr DWORD DIB_CORE_HEADER_BYTES = sizeof(BITMAPCOREHEADER);

// The widest row the 16-bit stride arithmetic computes exactly, in bits (8188 bytes).
inline constexpr DWORD DIB_MAX_ROW_BITS = 65504;
// Wider rows are taken for what a bitmap can be: up to 32767 pixels at up to 32 bits each.
inline constexpr LONG DIB_MAX_WIDE_WIDTH = 32767;
inline constexpr WORD DIB_MAX_WIDE_BIT_COUNT = 32;
inline constexpr LONG DIB_MAX_HEIGHT = 32767;
// Bits and blocks stay below 2 GB so that every size is also a valid 32-bit signed count.
inline constexpr DWORD DIB_MAX_BLOCK_BYTES = 0x7FFFFFFF;

// Bytes of bit-field masks standing between the header and the colour table: DibMaskBytesBehind
// (platform/colour_table.h).
WORD DibMaskBytes(const BITMAPINFOHEADER FAR* header);
// Where the colour table begins: the low word of biSize, then the masks.
WORD DibColourTableOffset(const BITMAPINFOHEADER FAR* header);
// Rows stored top row first: a negative biHeight, which only uncompressed bits (BI_RGB and the
// bit fields) may have.
BOOL DibIsTopDown(const BITMAPINFOHEADER FAR* header);
// The height in rows: -biHeight when top-down, else the low word of biHeight.
DWORD DibRowCount(const BITMAPINFOHEADER FAR* header);

// Entries of the colour table: the low word of DibStoredColourCount (platform/colour_table.h).
WORD DibColourCount(const BITMAPINFOHEADER FAR* header);
// 4 bytes per entry, in 16 bits.
WORD DibColourTableSize(WORD colours);
// 4 x the whole biClrUsed in 32 bits: the file header's bfOffBits and the blank allocation use it.
DWORD DibColourTableSizeOfClrUsed(DWORD clrUsed);
// Where the bits of a complete block begin: low word of biSize + mask bytes + 4 x low word of
// biClrUsed.
WORD DibBitsOffsetOf(const BITMAPINFOHEADER FAR* header);
// Bytes of one uncompressed row, a multiple of 4, computed in 16 bits.
WORD DibRowStride(LONG width, WORD bitCount);
// True for a row of more than 65504 bits within the wide limits above, whose stride the 16-bit
// arithmetic would wrap.
BOOL DibRowIsWide(LONG width, WORD bitCount);
// The row stride every operation uses: DibRowStride, or for a wide row the same rule in 32 bits.
DWORD DibRowBytes(LONG width, WORD bitCount);
// Stride x height (DibRowCount) as a 32-bit product.
// A product past 32 bits (only wide rows reach one) gives 0xFFFFFFFF, which no limit admits.
DWORD DibImageSize(const BITMAPINFOHEADER FAR* header);
// The same with a signed 16-bit height, as a blank DIB is sized.
DWORD DibImageSizeSignedHeight(DWORD stride, std::int16_t height);
// biSize + mask bytes + colour-table size (from the low word of biClrUsed) + biSizeImage, in 32 bits.
DWORD DibBlockSize(const BITMAPINFOHEADER FAR* header);

// The 40-byte header that stands in a block for a 12-byte core header.
BITMAPINFOHEADER DibHeaderFromCore(const BITMAPCOREHEADER FAR* core);
// Fills in a zero biSizeImage with the image size and a zero biClrUsed with the colour count.
void DibNormalizeHeader(BITMAPINFOHEADER FAR* header);
// True for a biSize of 40 to 65535, the headers whose colour table, found at the low word of
// biSize, lies behind them: a shorter header (a core header among them) cannot stand in a block,
// and the low word of a longer one points back into the header.
BOOL DibHeaderSizeInLimits(const BITMAPINFOHEADER FAR* header);
// True for a header (core headers already converted) that the module can handle: biSize of 40
// or more, masks and colour table ending below 64 KB, rows of 1 to 65504 bits or wide rows, 1 to
// 32767 rows (stored top-down too, for uncompressed bits), and a block size below 2 GB.
BOOL DibHeaderInLimits(const BITMAPINFOHEADER FAR* header);

// Widens colours 3-byte entries at the start of table to 4-byte entries in place, last first, so
// that every triple is read before a wider entry covers it.
void DibWidenCoreColourTable(BYTE FAR* table, WORD colours);
