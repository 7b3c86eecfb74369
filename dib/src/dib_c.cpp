// The C interface of dib/dib_c.h: each function calls the C++ function of the same name.
#include <cstddef>

#include "dib/dib.h"

// The C functions live in a namespace of their own, so that they and the C++ ones of the same
// names are distinct functions; C linkage gives them their plain names in the library. The C
// header is read into that namespace, so that a definition that strays from its declaration is
// a function of its own, which -Wmissing-declarations reports.
namespace dib_c {
#define DIB_C_IMPLEMENTATION
#include "dib/dib_c.h"
#undef DIB_C_IMPLEMENTATION

// The C header's own header type has the platform's layout.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(::BITMAPINFOHEADER));
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(::BITMAPINFOHEADER, biBitCount));
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == offsetof(::BITMAPINFOHEADER, biClrImportant));

extern "C" {

PackedDib DibReadHeaderFromMemory(const void FAR* image) { return ::DibReadHeaderFromMemory(image); }

PackedDib DibReadHeaderFromMemoryEx(const void FAR* image, DWORD length) {
    return ::DibReadHeaderFromMemory(image, length);
}

PackedDib DibFromResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    return ::DibFromResource(instance, name, type);
}

PackedDib DibReadHeaderFromFile(HFILE file) { return ::DibReadHeaderFromFile(file); }

PackedDib DibFromFile(LPCSTR file) { return ::DibFromFile(file); }

BOOL DibToFile(LPCSTR file, PackedDib dib) { return ::DibToFile(file, dib); }

PackedDib DibCreateBlank(UINT bitCount, std::int16_t width, std::int16_t height) {
    return ::DibCreateBlank(bitCount, width, height);
}

HPALETTE DibMakePalette(const BITMAPINFOHEADER FAR* header) {
    return ::DibMakePalette(reinterpret_cast<const ::BITMAPINFOHEADER FAR*>(header));
}

BOOL DibRebuildColorTable(PackedDib dib, HPALETTE palette, UINT usage) {
    return ::DibRebuildColorTable(dib, palette, usage);
}

HBITMAP DibToBitmap(PackedDib dib, HPALETTE palette, UINT usage) { return ::DibToBitmap(dib, palette, usage); }

PackedDib BitmapToDib(HBITMAP bitmap, UINT bitCount, DWORD compression, HPALETTE palette, UINT usage) {
    return ::BitmapToDib(bitmap, bitCount, compression, palette, usage);
}

BOOL DibStretchDraw(HDC dc, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, PackedDib dib,
                    HPALETTE palette, std::int16_t xSource, std::int16_t ySource, std::int16_t widthSource,
                    std::int16_t heightSource, DWORD rop, UINT usage) {
    return ::DibStretchDraw(dc, x, y, width, height, dib, palette, xSource, ySource, widthSource, heightSource, rop,
                            usage);
}

UINT DibGetLastError() { return ::DibGetLastError(); }

LPCSTR DibGetLastErrorText() { return ::DibGetLastErrorText(); }

void FAR* GlobalLock(HGLOBAL block) { return ::GlobalLock(block); }

BOOL GlobalUnlock(HGLOBAL block) { return ::GlobalUnlock(block); }

DWORD GlobalSize(HGLOBAL block) { return ::GlobalSize(block); }

HGLOBAL GlobalFree(HGLOBAL block) { return ::GlobalFree(block); }

BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(object); }

HDC CreateCompatibleDC(HDC dc) { return ::CreateCompatibleDC(dc); }

HBITMAP CreateCompatibleBitmap(HDC dc, std::int16_t width, std::int16_t height) {
    return ::CreateCompatibleBitmap(dc, width, height);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return ::SelectObject(dc, object); }

BOOL DeleteDC(HDC dc) { return ::DeleteDC(dc); }

}  // extern "C"
}  // namespace dib_c
