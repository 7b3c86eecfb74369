/* The packed-DIB utilities for C (C11) and for the foreign-function interfaces of other languages
 * (Python's ctypes, Rust): the operations of dib/dib.h under the same names, with C linkage, and
 * the few platform calls that look into, free and draw what they return.
 *
 * dib/dib.h documents every operation; this header restates only what differs for C. C++
 * programs include dib/dib.h instead, never both. The types below are the platform's, with the
 * same widths and layouts: 16-bit handles (0 for none), a 16-bit UINT and BOOL.
 *
 * The one C++ overload has a name of its own here: the bounded header reader
 * DibReadHeaderFromMemory(image, length) is DibReadHeaderFromMemoryEx. */
#ifndef DIB_DIB_C_H
#define DIB_DIB_C_H

#include <stdint.h>

#include "dib/dib_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t UINT; /* the platform's unsigned int is 16 bits wide */
typedef int16_t BOOL;  /* a 16-bit truth value */
typedef const char* LPCSTR;

typedef uint16_t HGLOBAL;
typedef uint16_t HINSTANCE;
typedef uint16_t HGDIOBJ;
typedef uint16_t HBITMAP;
typedef uint16_t HPALETTE;
typedef uint16_t HDC;
typedef int16_t HFILE;

/* The handle of a movable global block holding a DIB (see dib/dib.h); 0 stands for none. */
typedef HGLOBAL PackedDib;

#define HFILE_ERROR ((HFILE)-1)

#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define DIB_RGB_COLORS 0u
#define DIB_PAL_COLORS 1u
#define RT_BITMAP 2u
#define SRCCOPY 0x00CC0020u

/* The header at the start of every block, as a BMP file stores it: 40 bytes, little-endian. */
typedef struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

#ifdef __cplusplus
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
#else
_Static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
#endif

/* Integer resource names and types: a value below 0x10000 in place of a string. */
static inline LPCSTR MAKEINTRESOURCE(WORD id) { return (LPCSTR)(uintptr_t)id; }

/* An open file handle as the file argument of DibFromFile and DibToFile. */
static inline LPCSTR DibFileFromHandle(HFILE file) { return (LPCSTR)(uintptr_t)(WORD)file; }

/* Where the bits of the image DibReadHeaderFromMemory(Ex) read last begin. (The library's own
 * definition is the C++ variable of dib/dib.h, which has this name and no other.) */
#ifndef DIB_C_IMPLEMENTATION
extern DWORD DibBitsOffset;
#endif

/* ---- The operations of dib/dib.h ---------------------------------------------------------- */

PackedDib DibReadHeaderFromMemory(const void* image);
PackedDib DibReadHeaderFromMemoryEx(const void* image, DWORD length);
PackedDib DibFromResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
PackedDib DibReadHeaderFromFile(HFILE file);
PackedDib DibFromFile(LPCSTR file);
BOOL DibToFile(LPCSTR file, PackedDib dib);
PackedDib DibCreateBlank(UINT bitCount, int16_t width, int16_t height);
HPALETTE DibMakePalette(const BITMAPINFOHEADER* header);
BOOL DibRebuildColorTable(PackedDib dib, HPALETTE palette, UINT usage);
HBITMAP DibToBitmap(PackedDib dib, HPALETTE palette, UINT usage);
PackedDib BitmapToDib(HBITMAP bitmap, UINT bitCount, DWORD compression, HPALETTE palette, UINT usage);
BOOL DibStretchDraw(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height, PackedDib dib, HPALETTE palette,
                    int16_t xSource, int16_t ySource, int16_t widthSource, int16_t heightSource, DWORD rop, UINT usage);
UINT DibGetLastError(void);
LPCSTR DibGetLastErrorText(void);

/* ---- The platform calls for what the operations return ------------------------------------ */

/* A block's address while it is locked (0 when it cannot be); GlobalUnlock gives the lock up. */
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
DWORD GlobalSize(HGLOBAL block);
/* 0 once the block is freed. */
HGLOBAL GlobalFree(HGLOBAL block);
/* Frees a bitmap or palette; FALSE while it is still selected into a device context. */
BOOL DeleteObject(HGDIOBJ object);
/* A memory device context to draw into (0: compatible with the screen), the bitmap of the
 * screen's format to select into it, and the selection, which gives the object it replaces. */
HDC CreateCompatibleDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int16_t width, int16_t height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);

#ifdef __cplusplus
}
#endif

#endif
