// Capturing a device-dependent bitmap into a new DIB of a chosen depth and compression.
#include <cstdint>
#include <cstring>

#include "dib/dib.h"
#include "dib_error.h"
#include "dib_layout.h"

namespace {

BITMAPINFOHEADER CaptureHeader(const BITMAP FAR* bitmap, UINT bitCount, DWORD compression) {
    BITMAPINFOHEADER header{};
    header.biSize = DIB_INFO_HEADER_BYTES;
    header.biWidth = bitmap->bmWidth;
    header.biHeight = bitmap->bmHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitCount);
    header.biCompression = compression;
    return header;
}

// The length of the bits when the platform did not say: the uncompressed image size, and half
// as much again for a compressed format. Computed past 32 bits, where only wide rows reach, an
// estimate stands as 0xFFFFFFFF, for which no block is made.
DWORD EstimatedBitsSize(const BITMAP FAR* bitmap, UINT bitCount, DWORD compression) {
    const DWORD stride = DibRowBytes(bitmap->bmWidth, static_cast<WORD>(bitCount));
    const DWORD size = DibImageSizeSignedHeight(stride, bitmap->bmHeight);
    if (compression == BI_RGB) return size;
    const std::uint64_t grown = std::uint64_t{size} * 3u / 2u;
    return grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(grown);
}

// First capture: the platform completes the header (biSizeImage above all) and the colour
// table in a block holding just those. Gives the completed header.
BOOL QueryHeader(HDC dc, HBITMAP bitmap, PackedDib dib, UINT usage, BITMAPINFOHEADER FAR* header) {
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) return DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    std::memcpy(block, header, sizeof *header);
    GetDIBits(dc, bitmap, 0, LOWORD(static_cast<DWORD>(header->biHeight)), nullptr,
              reinterpret_cast<BITMAPINFO FAR*>(block), usage);
    std::memcpy(header, block, sizeof *header);
    GlobalUnlock(dib);
    return TRUE;
}

// Second capture into the grown block. The block's biSizeImage tells the platform how much room
// the bits have, so an estimate that falls short makes the capture fail instead of overrun.
// FALSE when no bits were captured: the block then holds no image.
BOOL CaptureBits(HDC dc, HBITMAP bitmap, PackedDib dib, UINT usage, const BITMAPINFOHEADER FAR* header, WORD colours,
                 DWORD bitsSize) {
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) return DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    auto* inBlock = reinterpret_cast<BITMAPINFOHEADER FAR*>(block);
    if (inBlock->biSizeImage == 0) inBlock->biSizeImage = bitsSize;
    BYTE FAR* bits = block + static_cast<WORD>(DibColourTableOffset(header) + DibColourTableSize(colours));
    const int lines = GetDIBits(dc, bitmap, 0, LOWORD(static_cast<DWORD>(header->biHeight)), bits,
                                reinterpret_cast<BITMAPINFO FAR*>(block), usage);
    inBlock->biClrUsed = static_cast<DWORD>(static_cast<LONG>(static_cast<std::int16_t>(DibColourCount(inBlock))));
    if (lines <= 0) DibFailConversion(header, "GetDIBits");
    GlobalUnlock(dib);
    return lines > 0 ? TRUE : FALSE;
}

// Allocates, completes and fills the block; 0 when memory fails or nothing could be captured.
PackedDib Capture(HDC dc, HBITMAP bitmap, const BITMAP FAR* description, UINT bitCount, DWORD compression, UINT usage) {
    BITMAPINFOHEADER header = CaptureHeader(description, bitCount, compression);
    // Masks behind the header are filled in by the platform, as the colour table is.
    const DWORD firstSize = header.biSize + DibMaskBytes(&header) + DibColourTableSize(DibColourCount(&header));
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, firstSize);
    if (dib == 0) return DibFailAllocation(firstSize);
    if (!QueryHeader(dc, bitmap, dib, usage, &header)) {
        GlobalFree(dib);
        return 0;
    }
    const DWORD bitsSize =
        header.biSizeImage != 0 ? header.biSizeImage : EstimatedBitsSize(description, bitCount, compression);
    const WORD colours = DibColourCount(&header);
    const DWORD headerAndTable = header.biSize + DibMaskBytes(&header) + DibColourTableSize(colours);
    // A sum past 2 GB could wrap to a block too small for the bits the capture writes.
    const BOOL sizeFits = headerAndTable <= DIB_MAX_BLOCK_BYTES && bitsSize <= DIB_MAX_BLOCK_BYTES - headerAndTable;
    const PackedDib grown = sizeFits ? GlobalReAlloc(dib, headerAndTable + bitsSize, 0) : PackedDib{0};
    if (grown == 0) {
        GlobalFree(dib);
        if (!sizeFits)
            return DibFail(DIB_ERROR_TOO_LARGE, "a capture of %lu bytes of bits passes 2 GB",
                           static_cast<unsigned long>(bitsSize));
        return DibFailAllocation(headerAndTable + bitsSize);
    }
    if (!CaptureBits(dc, bitmap, grown, usage, &header, colours, bitsSize)) {
        GlobalFree(grown);
        return 0;
    }
    return grown;
}

}  // namespace

PackedDib BitmapToDib(HBITMAP bitmap, UINT bitCount, DWORD compression, HPALETTE palette, UINT usage) {
    if (bitmap == 0) return DibFail(DIB_ERROR_ARGUMENT, "no bitmap (0)");
    if (palette == 0) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));

    BITMAP description{};
    if (GetObject(bitmap, sizeof description, &description) == 0) {
        return DibFail(DIB_ERROR_ARGUMENT, "handle %u is no bitmap", static_cast<unsigned>(bitmap));
    }
    if (bitCount == 0) bitCount = static_cast<UINT>(description.bmPlanes * description.bmBitsPixel);

    const HDC dc = CreateCompatibleDC(0);
    if (dc == 0) return DibFail(DIB_ERROR_PLATFORM, "CreateCompatibleDC failed");
    const HPALETTE previous = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    const PackedDib dib = Capture(dc, bitmap, &description, bitCount, compression, usage);
    if (previous != 0) SelectPalette(dc, previous, FALSE);
    DeleteDC(dc);
    return dib;
}
