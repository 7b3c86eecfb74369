// Where a DIB's colour table begins behind its header and how many entries it holds: one rule for
// the GDI, the DIB module and dibtool, inline so that no layer links anything for it.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

// Bytes of bit-field masks standing between the header and the colour table: 12 (red, green,
// blue) for BI_BITFIELDS at 16 or 32 bits behind a header shorter than the 52 bytes that hold
// them, 16 (and alpha) for BI_ALPHABITFIELDS behind one shorter than 56; else 0, the masks
// then being part of a longer header or of no use.
constexpr WORD DibMaskBytesBehind(DWORD headerSize, WORD bitCount, DWORD compression) {
    if (bitCount != 16 && bitCount != 32) return 0;
    if (compression == BI_BITFIELDS) return headerSize < 52u ? WORD{12} : WORD{0};
    if (compression == BI_ALPHABITFIELDS) return headerSize < 56u ? WORD{16} : WORD{0};
    return 0;
}

// The entries standing in the table: a nonzero biClrUsed, whatever the bit count (a table beside
// 16- to 32-bit pixels is stored though no pixel names it), else 1 << biBitCount up to 8 bits (1 at
// 0 bits), else none. Those who keep 16 bits of it take the low word.
constexpr DWORD DibStoredColourCount(WORD bitCount, DWORD clrUsed) {
    if (clrUsed != 0) return clrUsed;
    return bitCount <= 8 ? DWORD{1} << bitCount : DWORD{0};
}

// The entries a pixel value can name: the stored ones, but no more than 1 << biBitCount, and none
// above 8 bits, whose pixels are colours.
constexpr DWORD DibPixelColourCount(WORD bitCount, DWORD clrUsed) {
    if (bitCount > 8) return 0;
    const DWORD possible = DWORD{1} << bitCount;
    const DWORD stored = DibStoredColourCount(bitCount, clrUsed);
    return stored < possible ? stored : possible;
}
