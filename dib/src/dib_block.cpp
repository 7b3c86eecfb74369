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
    if (header->biCompression == BI_RGB && header->biSizeImage < DibImageSize(header)) return FALSE;
    return DibBlockSize(header) <= blockBytes ? TRUE : FALSE;
}
