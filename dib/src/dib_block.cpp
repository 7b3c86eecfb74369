// Small helpers over the blocks that the DIB operations lock, grow and fill.
#include "dib_block.h"

#include "dib_layout.h"

BOOL DibCopyBlockHeader(PackedDib dib, BITMAPINFOHEADER FAR* header) {
    const auto* locked = static_cast<const BITMAPINFOHEADER FAR*>(GlobalLock(dib));
    if (locked == nullptr) return FALSE;
    *header = *locked;
    GlobalUnlock(dib);
    return TRUE;
}

BOOL DibBlockIsComplete(const BITMAPINFOHEADER FAR* header, DWORD blockBytes) {
    if (blockBytes < DIB_INFO_HEADER_BYTES || !DibHeaderInLimits(header)) return FALSE;
    // The platform reads the masks, and as many table entries as the colour count names, even
    // where biClrUsed (and so the bits offset) says fewer.
    const DWORD tableEnd = header->biSize + DibMaskBytes(header) + DibColourTableSize(DibColourCount(header));
    if (tableEnd > blockBytes) return FALSE;
    // Uncompressed bits are read by the layout, whatever biSizeImage says (a blank DIB leaves it
    // 0); run-length and other bits are read within biSizeImage.
    const DWORD compression = header->biCompression;
    const BOOL byLayout = compression == BI_RGB || compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    const DWORD bitsBytes = byLayout ? DibImageSize(header) : header->biSizeImage;
    const DWORD bitsOffset = DibBitsOffsetOf(header);
    return bitsOffset <= blockBytes && bitsBytes <= blockBytes - bitsOffset ? TRUE : FALSE;
}
