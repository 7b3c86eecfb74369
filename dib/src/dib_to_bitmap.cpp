// Converting a DIB into a device-dependent bitmap in the screen's format.
#include "dib/dib.h"
#include "dib_block.h"
#include "dib_error.h"
#include "dib_layout.h"

HBITMAP DibToBitmap(PackedDib dib, HPALETTE palette, UINT usage) {
    if (dib == 0) return DibFail(DIB_ERROR_ARGUMENT, "no block (0)");
    const auto* header = static_cast<const BITMAPINFOHEADER FAR*>(GlobalLock(dib));
    if (header == nullptr) return DibFailLock(dib);

    // A block that does not hold what its header says, or no screen context: no bitmap.
    HBITMAP bitmap = 0;
    const DWORD blockBytes = GlobalSize(dib);
    const BOOL complete = DibBlockIsComplete(header, blockBytes);
    const HDC dc = complete ? GetDC(0) : HDC{0};
    if (!complete) DibFailIncompleteBlock(header, blockBytes);
    if (complete && dc == 0) DibFail(DIB_ERROR_PLATFORM, "GetDC failed");
    if (dc != 0) {
        HPALETTE previous = 0;
        if (palette != 0) {
            previous = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
        }
        const BYTE FAR* bits = reinterpret_cast<const BYTE FAR*>(header) + DibBitsOffsetOf(header);
        bitmap = CreateDIBitmap(dc, header, CBM_INIT, bits, reinterpret_cast<const BITMAPINFO FAR*>(header), usage);
        if (bitmap == 0) DibFailConversion(header, "CreateDIBitmap");
        if (palette != 0 && previous != 0) SelectPalette(dc, previous, FALSE);
        ReleaseDC(0, dc);
    }
    GlobalUnlock(dib);
    return bitmap;
}
