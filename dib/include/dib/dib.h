// Packed-DIB utilities: a device-independent bitmap (header, colour table and bits) held in one
// movable global memory block, and the operations that read, write, create, convert and draw it.
//
// The block. A PackedDib is the handle of a GMEM_MOVEABLE global block that holds, contiguous
// and in this order: a BITMAPINFOHEADER (biSize bytes, 40 or more; bytes past the standard 40
// are carried unchanged), the bit-field masks where they follow the header (see Kinds of
// pixels), the colour table (biClrUsed entries of 4 bytes) and the bits (biSizeImage bytes,
// rows padded to 4 bytes, or BI_RLE8/BI_RLE4 code). Every block an operation returns has
// biClrUsed equal to its colour count, so the bits always begin at biSize + the masks' bytes +
// 4 x biClrUsed. To look inside, GlobalLock the handle and cast the address to
// BITMAPINFOHEADER; GlobalUnlock it before handing the block to an operation that may resize it.
//
// Rows. The bits hold the bottom row first, as the documented kinds always do; uncompressed bits
// (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS) with a negative biHeight hold the top row first. The
// readers keep such a block as the file has it, top-down, with its negative biHeight (the bits
// are copied in one piece, never row by row), and every operation takes either order: the
// height is -biHeight, DibToFile writes the rows as they stand, and DibToBitmap and
// DibStretchDraw hand both orders to the platform, which draws them the right way up. Whoever
// reads the bits of a block itself looks at the sign of biHeight. Run-length bits are never
// top-down, and DibCreateBlank and BitmapToDib make bottom-up blocks only.
//
// Ownership. Every PackedDib, HBITMAP and HPALETTE an operation returns belongs to the caller:
// free a block with GlobalFree, a bitmap or palette with DeleteObject. An operation never frees
// or keeps what it was given; it frees only blocks of its own making when it fails.
//
// Failure. Every operation says it failed by its result (0, or FALSE) and shows or logs nothing;
// DibGetLastError and DibGetLastErrorText (at the end) then tell why. A failed operation leaves
// no lock, handle or device-context change behind, and the caller's block as it was, except
// where an operation says otherwise below.
//
// Colour usage. A `usage` argument says what the colour table holds: DIB_RGB_COLORS (0) for
// RGBQUAD colours, DIB_PAL_COLORS (1) for 16-bit indices into the palette selected in the device
// context (the form DibRebuildColorTable writes). The block does not record which form it has;
// the caller passes the usage that matches. A `palette` argument of 0 means none for the
// operations that convert or draw, and the stock default palette for those that need one.
//
// Limits: what the readers and DibCreateBlank accept. A header of 40 to 65535 bytes (the bytes
// past 40 carried unchanged) or a 12-byte core header, which the readers convert to 40 bytes; a
// header, masks and colour table that end below 64 KB (at most 16373 colours behind a 40-byte header)
// and a biClrUsed below 65536; a width of 1 to 65504 pixels whose row is at most 65504 bits
// (biWidth x biBitCount: 65504 pixels at 1 bit, 8188 at 8), or a wider row of at most 32767
// pixels at up to 32 bits; a height of 1 to 32767 rows, stored bottom-up, or top-down (biHeight
// -1 to -32767) for uncompressed bits; and a block of at most 0x7FFFFFFF bytes (2 GB less a byte).
// The platform's GlobalAlloc gives blocks of at most 512 MiB, so a larger block within these
// limits is a failed allocation; all live global memory counts against P16_GLOBAL_MEMORY as well.
// Within these limits neither the bit count nor the compression is judged: every biBitCount
// (0, 2, 3, 16 and 32 as well as 1, 4, 8 and 24) and every biCompression (BI_BITFIELDS among
// them) is read as it stands, and biPlanes is carried unchecked. The readers give 0 for a header
// outside the limits; DibCreateBlank gives 0 for a size and depth whose row or block passes them.
//
// Kinds of pixels. The colour count follows the header alone: the low word of a nonzero
// biClrUsed, else 1 << biBitCount up to 8 bits (1 entry at 0 bits, 4 at 2, 8 at 3), else none.
// The bits (biSizeImage bytes at the bits offset, the image size in a blank block) are copied
// and written by the module but never decoded.
// The platform converts and draws 1, 4, 8 and 24 bits with BI_RGB, 8 bits with BI_RLE8 and 4
// bits with BI_RLE4 (the documented kinds), and 16 and 32 bits with BI_RGB (5-5-5 and 8-8-8
// with the top byte unused), BI_BITFIELDS and BI_ALPHABITFIELDS; alpha is not kept, as device
// bitmaps hold none. A block of any other kind is read, created, written, made into a palette
// and has its table rewritten exactly as the documented kinds are, by the colour count above;
// DibToBitmap gives 0 for it, DibStretchDraw draws nothing and gives FALSE, and BitmapToDib gives
// 0 when asked for it.
// Bit-field masks (at 16 and 32 bits) are part of the block where a BMP file has them: behind a
// header too short to hold them (red, green and blue, 12 bytes, for BI_BITFIELDS behind a header
// shorter than 52 bytes; and alpha, 16 bytes, for BI_ALPHABITFIELDS behind one shorter than 56),
// between the header and the colour table, which moves up by as much. A longer header (V4, V5)
// holds them itself, at offset 40, among the extra header bytes. A 16- or 32-bit block may
// still have a colour table (biClrUsed), which no pixel uses.
//
// Threads. The platform's tables (global memory, files, GDI objects) let threads work on
// different handles at once without waiting for each other, so separate DIBs, bitmaps and
// palettes may be used from several threads at once. A single handle must not be used by two
// threads at the same time; one freed by another thread is refused, as any stale handle is.
// DibBitsOffset is one variable for the whole process: calls of DibReadHeaderFromMemory and
// DibFromResource on several threads are kept apart by the caller, so that each reads the
// offset its own call set.
#pragma once

#include "dib/dib_errors.h"
#include "platform/platform.h"

// The handle of a movable global block holding a BITMAPINFOHEADER (with any extra header
// bytes), the colour table and the bits, contiguous and in that order; 0 stands for none.
using PackedDib = HGLOBAL;

// Offset, from the image's first byte, of the bits of the DIB memory image that
// DibReadHeaderFromMemory read last; 0 until the first successful read, untouched by a failed one.
extern DWORD DibBitsOffset;

// The file argument of DibFromFile and DibToFile is either a zero-terminated file name, which
// the operation opens and closes itself, or an open file handle wrapped by this function, which
// is used from its current position and left open.
inline LPCSTR DibFileFromHandle(HFILE file) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(file)));
}

// ---- Reading -------------------------------------------------------------------------------

// Parses a DIB memory image (the bytes of a BMP file, with or without its 14-byte file header,
// core headers included) into a new header-only block: the header (a core header converted to
// 40 bytes, biSizeImage 0 replaced by the image size, biClrUsed 0 by the colour count), any
// extra header bytes and the colour table as RGBQUADs, but no bits. Sets DibBitsOffset to where
// the image's bits begin (bfOffBits when the file header gives one, else right behind the colour
// table). Gives 0 for a null image, a header outside the limits or a failed allocation, and then
// leaves DibBitsOffset alone.
//
// The image carries no length: the caller vouches that it holds every byte the header
// describes. For bytes from outside (a file, a pipe, the network) use the form below.
PackedDib DibReadHeaderFromMemory(const void FAR* image);
// As above, reading nothing at or past image + length: an image that ends before its headers
// or colour table do gives 0, and DibBitsOffset keeps its value. The bits themselves are not
// read; check DibBitsOffset + biSizeImage against length before copying them.
PackedDib DibReadHeaderFromMemory(const void FAR* image, DWORD length);

// Loads a DIB stored as a BMP file image in a resource of the instance (FindResource with name
// and type) into a complete block. The resource's size bounds every read: 0 when the resource is
// missing, shorter than its header, colour table or bits, outside the limits, or memory fails.
// The resource is released again before the call returns.
PackedDib DibFromResource(HINSTANCE instance, LPCSTR name, LPCSTR type);

// Reads a header-only block (as DibReadHeaderFromMemory does) from an open file, starting at its
// current position, which counts as the start of the bitmap for bfOffBits. After a success the
// file stands at the bits; after a failure wherever the last read left it. 0 for HFILE_ERROR,
// a file too short for the file and bitmap headers, extra header bytes cut short, a read error,
// a header outside the limits or a failed allocation.
PackedDib DibReadHeaderFromFile(HFILE file);

// Reads a whole DIB from a BMP file into a complete block: `file` is a name, or a handle from
// DibFileFromHandle, read from its position and left open behind the bits. 0 when the file cannot
// be opened or read, or as DibReadHeaderFromFile. A colour table or bits cut short by the end of
// the file are not a failure: the block is returned with the missing bytes 0. A file it opened
// itself is closed on every path.
PackedDib DibFromFile(LPCSTR file);

// ---- Writing -------------------------------------------------------------------------------

// Writes the block as a BMP file: a 14-byte file header, then the block as it stands (header,
// colour table, bits), whatever its kind of pixels. A blank block's biSizeImage of 0 is written
// as the image size. `file` is a name, created or truncated, or a handle from DibFileFromHandle,
// written at its position and left open. FALSE for a 0 block, one outside the limits or shorter
// than its header says (a named file is then not touched), a file that cannot be created, or a
// short write. A named file that fails part-way holds what was written: to keep an existing file
// safe, write to a new name and rename it over the old one.
BOOL DibToFile(LPCSTR file, PackedDib dib);

// ---- Creating ------------------------------------------------------------------------------

// A new block of `bitCount` bits per pixel and the given size, with biClrUsed 1 << bitCount (0
// above 8 bits) and biSizeImage 0. The colour table is black and white at 1 bit; at the other
// depths up to 8 bits it starts with the 16 standard colours in order, as many as it holds (4 at
// 2 bits, 16 at 4 bits and more), the rest black; above 8 bits there is none. The platform's
// allocations are zero-filled, so every pixel is colour 0. 0 for a size and depth outside the
// limits (the block, bits included, of at most 0x7FFFFFFF bytes), or a failed allocation (past
// GlobalAlloc's 512 MiB, or P16_GLOBAL_MEMORY).
PackedDib DibCreateBlank(UINT bitCount, std::int16_t width, std::int16_t height);

// A logical palette of the colour table of a block's header, which the caller has locked
// (GlobalLock) for the call and unlocks afterwards. 0 for a null header, a biSize below 40 (a
// core header among them) or past 65535, a DIB without a colour table (above 8 bits with
// biClrUsed 0) or a failed creation.
HPALETTE DibMakePalette(const BITMAPINFOHEADER FAR* header);

// Rewrites the colour table in place. With DIB_PAL_COLORS entry i becomes the palette index i
// (2 bytes each; the table keeps its size, so the bits do not move); otherwise entry i takes the
// colour of palette entry i, for the first 256 entries at most, and entries the palette lacks
// stay as they were. A palette of 0 stands for the default palette. TRUE when there was nothing
// to rewrite (no colour table); FALSE, with the block unchanged, for a 0 block, one that cannot
// be locked, a biSize below 40 (a core header among them) or past 65535, whose table would be
// written over the header, or a table that runs past the end of the block.
BOOL DibRebuildColorTable(PackedDib dib, HPALETTE palette, UINT usage);

// ---- Converting ----------------------------------------------------------------------------

// A device-dependent bitmap in the screen's format with the DIB's pixels; run-length bits are
// decoded, colours mapped as `usage` says, through `palette` when it is not 0 (selected and
// realised in the screen context for the call, the one before put back). 0 for a 0 block, one
// outside the limits or shorter than its header says, a kind of pixels the platform does not
// convert (see Kinds of pixels above), or a failed creation.
HBITMAP DibToBitmap(PackedDib dib, HPALETTE palette, UINT usage);

// Captures a device-dependent bitmap into a new complete block of `bitCount` bits (0: the
// bitmap's own depth) and `compression`, one of the documented kinds (1, 4, 8 or 24 bits with
// BI_RGB, BI_RLE8 at 8 or BI_RLE4 at 4 bits) or 16 or 32 bits with BI_RGB or BI_BITFIELDS (the
// masks, behind the header, 5-6-5 at 16 bits and 8-8-8 at 32), its colour table made from
// `palette` (0: the default palette) as `usage` says. biSizeImage is the length of the bits as captured. 0 for a
// 0 or unknown bitmap, a depth or compression the platform cannot give, or a failed allocation.
// The bitmap is left as it was and may stay selected where it is.
PackedDib BitmapToDib(HBITMAP bitmap, UINT bitCount, DWORD compression, HPALETTE palette, UINT usage);

// ---- Drawing -------------------------------------------------------------------------------

// Draws the source rectangle of the DIB (xSource, ySource from the bottom-left corner, or the
// top-left one of a top-down DIB, as the platform's StretchDIBits counts) stretched or shrunk into the destination
// rectangle of `dc` with raster operation `rop`, through `palette` when it is not 0 (selected and realised for the
// call, the one before put back). Two shorthands: a source size of -1 x -1 is the whole DIB,
// and a destination width and height that are both negative are factors of the source size
// (-2 x -2 draws at twice the size; factor x source size must stay within 16 bits). With a
// PackedDib of 0 the destination, exactly as given, is only filled with `rop` (PatBlt), and the
// result is PatBlt's. TRUE when something was drawn; FALSE for a block outside the limits or
// shorter than its header says, a kind of pixels the platform does not draw (see Kinds of pixels
// above), or a drawing that failed.
BOOL DibStretchDraw(HDC dc, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, PackedDib dib,
                    HPALETTE palette, std::int16_t xSource, std::int16_t ySource, std::int16_t widthSource,
                    std::int16_t heightSource, DWORD rop, UINT usage);

// ---- Failure reasons -----------------------------------------------------------------------

// Why the calling thread's last failed operation of this header failed: one of the DIB_ERROR_
// codes of dib/dib_errors.h, and a short text that says what failed ("cannot open in.bmp: No
// such file or directory", "a row of 70000 pixels at 8 bits passes 65504 bits"). Every
// operation that gives 0 or FALSE sets both before it returns; one that succeeds leaves them as
// they were, as the host leaves errno. Each thread has its own, so a failure on another thread
// changes neither. The text stays as it is until this thread's next failure; before the first,
// the code is DIB_ERROR_NONE and the text "no failure".
//
// What each kind of operation may give: the readers DIB_ERROR_ARGUMENT (a null image,
// HFILE_ERROR, no such resource), NOT_DIB, UNSUPPORTED, DAMAGED and TOO_LARGE for a header
// outside the limits, TRUNCATED, and OPEN and READ for a file (a named file's text begins with
// its name); DibToFile ARGUMENT, DAMAGED or TOO_LARGE for the block, OPEN and WRITE;
// DibCreateBlank ARGUMENT, UNSUPPORTED (a negative height) or TOO_LARGE for its size and depth;
// DibMakePalette and DibRebuildColorTable ARGUMENT, NOT_DIB, UNSUPPORTED (no colour table),
// DAMAGED and TOO_LARGE; DibToBitmap, BitmapToDib and DibStretchDraw ARGUMENT, DAMAGED for a
// block, UNSUPPORTED for a kind the platform does not convert. Any operation may give NO_MEMORY
// (TOO_LARGE for a block past GlobalAlloc's 512 MiB) and PLATFORM.
UINT DibGetLastError();
LPCSTR DibGetLastErrorText();
