// GDI of the platform: device contexts, bitmaps, brushes, palettes, blits and the
// device-independent bitmap layout with its conversions.
//
// The platform's int is 16 bits wide: coordinates, sizes and counts declared `int` below carry
// 16-bit values; sizes beyond 32767 are refused.
#pragma once

#include "platform/types.h"

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
// 16- and 32-bit pixels whose colours stand where three masks say (a fourth, alpha, is stored
// with BI_ALPHABITFIELDS); the masks follow a 40-byte header, or stand in a longer one at offset 40.
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD BI_ALPHABITFIELDS = 6;

inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

inline constexpr WORD BFT_BITMAP = 0x4D42;  // "BM"

// The layouts below are the bytes of a BMP file, little-endian and without padding.
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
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
};

struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPCOREHEADER) == 12);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(RGBTRIPLE) == 3);

using LPBITMAPINFOHEADER = BITMAPINFOHEADER FAR*;
using LPBITMAPINFO = BITMAPINFO FAR*;

// ---- Colours -------------------------------------------------------------------------------
// A COLORREF holds red in the low byte, then green, then blue: 0x00BBGGRR.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF colour) { return static_cast<BYTE>(colour & 0xFFu); }
constexpr BYTE GetGValue(COLORREF colour) { return static_cast<BYTE>((colour >> 8) & 0xFFu); }
constexpr BYTE GetBValue(COLORREF colour) { return static_cast<BYTE>((colour >> 16) & 0xFFu); }

// ---- Objects -------------------------------------------------------------------------------
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;  // hollow: patterns drawn with it leave the destination
inline constexpr int DEFAULT_PALETTE = 15;

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;

#pragma pack(push, 2)
// What GetObject tells about a bitmap: 14 bytes. Device bitmaps have no address of their own,
// so bmBits is always 0.
struct BITMAP {
    std::int16_t bmType;
    std::int16_t bmWidth;
    std::int16_t bmHeight;
    std::int16_t bmWidthBytes;  // a row of the bitmap's 16-bit-aligned layout
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    DWORD bmBits;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    std::int16_t lbHatch;
};
#pragma pack(pop)

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

static_assert(sizeof(BITMAP) == 14);
static_assert(sizeof(LOGBRUSH) == 8);
static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(LOGPALETTE) == 8);

// Stock objects live as long as the platform; deleting one does nothing and succeeds.
HGDIOBJ WINAPI GetStockObject(int object);
// Fails for an object still selected into a device context.
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Copies up to `bytes` bytes of the object's description (BITMAP, LOGBRUSH, or for a palette
// its WORD entry count) and returns how many it copied; with a null buffer, the size needed.
int WINAPI GetObject(HGDIOBJ object, int bytes, void FAR* buffer);

HBRUSH WINAPI CreateSolidBrush(COLORREF colour);

// Bitmaps come in two formats: monochrome (1 plane x 1 bit) and the screen's (1 plane x 24
// bits). `bits`, when given, holds rows of the BITMAP layout (each padded to 16 bits).
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void FAR* bits);
// A bitmap in the format of the bitmap selected into `dc` (the screen's for a screen context).
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);

// ---- Device contexts -----------------------------------------------------------------------
// GetDC and ReleaseDC, which give and take back the contexts of the screen and of windows, are
// USER calls (user.h). A memory context starts with a 1 x 1 monochrome bitmap, the white brush
// and the default palette selected; a screen context with the brush and palette.
HDC WINAPI CreateCompatibleDC(HDC dc);  // dc 0: compatible with the screen
BOOL WINAPI DeleteDC(HDC dc);
// Selects a bitmap (memory contexts only, one context per bitmap) or a brush and returns the
// object it replaces, or 0. Palettes go through SelectPalette.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);

// ---- Palettes ------------------------------------------------------------------------------
HPALETTE WINAPI CreatePalette(const LOGPALETTE FAR* palette);
// Copies entries first .. first + count - 1 that exist and returns how many; with a null
// buffer, the palette's number of entries.
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT first, UINT count, PALETTEENTRY FAR* entries);
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// The screen is true colour, so realising changes no system colours: 0, or GDI_ERROR.
UINT WINAPI RealizePalette(HDC dc);
inline constexpr UINT GDI_ERROR = 0xFFFF;

// ---- Blits ---------------------------------------------------------------------------------
// Raster operations combine pattern (the selected brush), source and destination bit by bit;
// bits 16..23 of the code are the truth table, so every one of the 256 operations works.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGECOPY = 0x00C000CA;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATPAINT = 0x00FB0A09;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Blits clip to the destination; source pixels outside the source leave their destination
// pixels as they were. A negative width or height mirrors along that axis; stretching takes the
// nearest source pixel, dropping eliminated rows and columns. Drawing into a monochrome bitmap
// turns white into 1 and every other colour into 0; a monochrome source gives black for 0 and
// white for 1.
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop);
BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                       int widthSource, int heightSource, DWORD rop);

// ---- DIB conversion ------------------------------------------------------------------------
inline constexpr DWORD CBM_INIT = 4;

// Headers of 40 bytes or more; 1, 4, 8, 16, 24 or 32 bits; BI_RGB at any of these, BI_RLE8 at 8
// and BI_RLE4 at 4 bits, bottom-up, bounded by biSizeImage; BI_BITFIELDS and BI_ALPHABITFIELDS
// at 16 and 32 bits, each mask one run of bits within the pixel (a mask of 0 gives that colour
// 0). BI_RGB is 5-5-5 at 16 bits and 8-8-8 at 32; every field is scaled to 8 bits with rounding
// (5-bit 31 is 255), and alpha and unused bits are ignored. Rows of
// every kind but run-length bits may also be top-down (negative biHeight). Colour tables hold
// RGBQUADs (DIB_RGB_COLORS) or 16-bit indices into the palette selected into `dc`
// (DIB_PAL_COLORS). Anything else is refused.
HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER FAR* header, DWORD init, const void FAR* bits,
                              const BITMAPINFO FAR* info, UINT usage);
// Captures `lines` scan lines from bottom-up line `first` in the format the header asks for,
// taking the bitmap's width and height into the header: any format above but BI_ALPHABITFIELDS
// and top-down run-length bits. A negative biHeight stores the lines top row first. 16 and 32
// bits with BI_RGB give 5-5-5 and 0-R-G-B pixels; with BI_BITFIELDS, the caller's masks, or when
// all three are 0, 5-6-5 at 16 bits and 8-8-8 at 32, written into `info`. Bits outside the
// masks are 0. With null bits it only completes the
// header (biSizeImage) and the colour table. A nonzero biSizeImage on entry is the size of the
// caller's buffer: a capture that would not fit fails and writes no bits. Returns the number
// of lines, or 0.
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT first, UINT lines, void FAR* bits, BITMAPINFO FAR* info, UINT usage);
// Sets `lines` scan lines of the bitmap from bottom-up line `start` (the DIB's lines and the
// bitmap's counted alike from their bottoms) to the DIB's pixels, which `bits` holds from that
// line on, in the formats CreateDIBitmap takes. Run-length bits hold the whole image and need a
// `start` of 0. Returns the number of lines set, or 0.
int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void FAR* bits, const BITMAPINFO FAR* info,
                     UINT usage);
// Draws a rectangle of a DIB; the source origin is the DIB's lower left corner, as rows are
// stored bottom-up (its upper left for top-down rows). Pixels that a run-length stream leaves undefined leave the
// destination as it was. Returns the number of source lines, or 0.
int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int xSource, int ySource, int widthSource,
                         int heightSource, const void FAR* bits, const BITMAPINFO FAR* info, UINT usage, DWORD rop);
