// Packed-DIB utilities: a device-independent bitmap (header, colour table and bits) held in one
// movable global memory block, and the operations that read, write, create, convert and draw it.
#pragma once

#include "platform/platform.h"

// The handle of a movable global block holding a BITMAPINFOHEADER (with any extra header
// bytes), the colour table and the bits, contiguous and in that order; 0 stands for none.
using PackedDib = HGLOBAL;

// Offset of the bits of the DIB memory image that DibReadHeaderFromMemory read last.
extern DWORD DibBitsOffset;

// The file argument of the file operations: a file name, or an open file handle carried in the
// low 16 bits of a pointer whose selector is 0.
inline LPCSTR DibFileFromHandle(HFILE file) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(file)));
}

PackedDib DibReadHeaderFromMemory(const void FAR* image);
PackedDib DibFromResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
HBITMAP DibToBitmap(PackedDib dib, HPALETTE palette, UINT usage);
PackedDib DibReadHeaderFromFile(HFILE file);
PackedDib DibFromFile(LPCSTR file);
BOOL DibToFile(LPCSTR file, PackedDib dib);
PackedDib DibCreateBlank(UINT bitCount, std::int16_t width, std::int16_t height);
HPALETTE DibMakePalette(const BITMAPINFOHEADER FAR* header);
BOOL DibRebuildColorTable(PackedDib dib, HPALETTE palette, UINT usage);
PackedDib BitmapToDib(HBITMAP bitmap, UINT bitCount, DWORD compression, HPALETTE palette, UINT usage);
BOOL DibStretchDraw(HDC dc, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, PackedDib dib,
                    HPALETTE palette, std::int16_t xSource, std::int16_t ySource, std::int16_t widthSource,
                    std::int16_t heightSource, DWORD rop, UINT usage);
