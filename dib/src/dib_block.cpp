// Small helpers over the blocks that the DIB operations lock, grow and fill.
#include "dib_block.h"

BOOL DibCopyBlockHeader(PackedDib dib, BITMAPINFOHEADER FAR* header) {
    const auto* locked = static_cast<const BITMAPINFOHEADER FAR*>(GlobalLock(dib));
    if (locked == nullptr) return FALSE;
    *header = *locked;
    GlobalUnlock(dib);
    return TRUE;
}
