// Drawing a DIB, whole or in part, stretched into a device context.
#include "dib/dib.h"
#include "dib_block.h"
#include "dib_error.h"
#include "dib_layout.h"

// Locks the block only while StretchDIBits draws from it, and falls back to PatBlt when there is
// no DIB. Once a palette is selected, every path runs to the end, so the lock and the palette are
// undone even when nothing was drawn.
BOOL DibStretchDraw(HDC dc, std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, PackedDib dib,
                    HPALETTE palette, std::int16_t xSource, std::int16_t ySource, std::int16_t widthSource,
                    std::int16_t heightSource, DWORD rop, UINT usage) {
    // Without a DIB the rectangle is only filled, exactly as given.
    if (dib == 0) {
        const BOOL filled = PatBlt(dc, x, y, width, height, rop);
        if (!filled) DibFail(DIB_ERROR_PLATFORM, "PatBlt failed");
        return filled;
    }

    HPALETTE previous = 0;
    if (palette != 0) {
        // Must precede the drawing: with DIB_PAL_COLORS the colour table holds indices into the
        // palette selected in dc.
        previous = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    BOOL drawn = FALSE;
    if (const auto* header = static_cast<const BITMAPINFOHEADER FAR*>(GlobalLock(dib))) {
        const DWORD blockBytes = GlobalSize(dib);
        const BOOL complete = DibBlockIsComplete(header, blockBytes);
        if (!complete) DibFailIncompleteBlock(header, blockBytes);
        if (complete) {
            // -1 x -1 stands for the whole DIB; negative destination sizes are factors of the source.
            if (widthSource == -1 && heightSource == -1) {
                widthSource = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(header->biWidth)));
                // A top-down DIB has a negative biHeight, so the row count is used: -16 gives 16.
                heightSource = static_cast<std::int16_t>(DibRowCount(header));
            }
            // Needs the source size already resolved: width -2 with a 32-pixel source gives 64. If
            // only one size is negative, both pass unchanged, and StretchDIBits mirrors that axis.
            if (width < 0 && height < 0) {
                width = static_cast<std::int16_t>(-width * widthSource);
                height = static_cast<std::int16_t>(-height * heightSource);
            }
            const BYTE FAR* bits = reinterpret_cast<const BYTE FAR*>(header) + DibBitsOffsetOf(header);
            // The result is a count of source lines, 0 on failure, reduced here to TRUE or FALSE.
            drawn = StretchDIBits(dc, x, y, width, height, xSource, ySource, widthSource, heightSource, bits,
                                  reinterpret_cast<const BITMAPINFO FAR*>(header), usage, rop) > 0
                        ? TRUE
                        : FALSE;
            if (!drawn) DibFailConversion(header, "StretchDIBits");
        }
        GlobalUnlock(dib);
    } else {
        DibFailLock(dib);
    }
    if (palette != 0 && previous != 0) SelectPalette(dc, previous, FALSE);
    return drawn;
}
