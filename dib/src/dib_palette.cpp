// Palettes from a DIB's colour table, and colour tables rewritten from a palette.
#include <cstddef>

#include "dib/dib.h"
#include "dib_error.h"
#include "dib_layout.h"

namespace {

// The working LOGPALETTE is sized in 16 bits: 8 bytes of head and one declared entry, then
// 4 bytes per colour.
constexpr WORD kMaxPaletteColours = (0xFFFFu - 8u) / 4u;
constexpr std::size_t kPaletteEntriesOffset = offsetof(LOGPALETTE, palPalEntry);

constexpr WORD kMaxRebuiltColours = 256;

// The palette-index form: entry i becomes the 16-bit little-endian index i; the rest of the
// area stays. Written byte by byte, as biSize need not be even.
void WritePaletteIndices(BYTE FAR* table, WORD colours) {
    for (WORD i = 0; i < colours; ++i) {
        table[2 * DWORD{i}] = LOBYTE(i);
        table[2 * DWORD{i} + 1] = HIBYTE(i);
    }
}

// The RGB form, from the palette's first 256 entries at most. Entries that the palette does
// not have stay as they were.
void CopyPaletteColours(BYTE FAR* table, WORD colours, HPALETTE palette) {
    PALETTEENTRY entries[kMaxRebuiltColours];
    const UINT wanted = colours < kMaxRebuiltColours ? colours : kMaxRebuiltColours;
    UINT got = GetPaletteEntries(palette, 0, wanted, entries);
    if (got > wanted) got = wanted;
    auto* quads = reinterpret_cast<RGBQUAD FAR*>(table);
    for (UINT i = 0; i < got; ++i) {
        quads[i].rgbRed = entries[i].peRed;
        quads[i].rgbGreen = entries[i].peGreen;
        quads[i].rgbBlue = entries[i].peBlue;
        quads[i].rgbReserved = 0;
    }
}

}  // namespace

HPALETTE DibMakePalette(const BITMAPINFOHEADER FAR* header) {
    // With a biSize outside 40 to 65535 the table would be taken from the header itself.
    if (header == nullptr) return DibFail(DIB_ERROR_ARGUMENT, "a null header");
    if (!DibHeaderSizeInLimits(header)) return DibFailHeader(header, DIB_ERROR_DAMAGED);
    const WORD colours = DibColourCount(header);
    if (colours == 0) {
        return DibFail(DIB_ERROR_UNSUPPORTED, "a DIB of %u bits without a colour table has no palette",
                       static_cast<unsigned>(header->biBitCount));
    }
    if (colours > kMaxPaletteColours) {
        return DibFail(DIB_ERROR_TOO_LARGE, "%u colours pass the %u a palette holds", static_cast<unsigned>(colours),
                       static_cast<unsigned>(kMaxPaletteColours));
    }
    const auto* table =
        reinterpret_cast<const RGBQUAD FAR*>(reinterpret_cast<const BYTE FAR*>(header) + DibColourTableOffset(header));

    const HLOCAL working = LocalAlloc(LMEM_ZEROINIT, static_cast<UINT>(8u + 4u * colours));
    if (working == 0)
        return DibFail(DIB_ERROR_NO_MEMORY, "no local memory for %u colours", static_cast<unsigned>(colours));
    HPALETTE palette = 0;
    if (auto* bytes = static_cast<BYTE NEAR*>(LocalLock(working))) {
        auto* logical = reinterpret_cast<LOGPALETTE NEAR*>(bytes);
        auto* entries = reinterpret_cast<PALETTEENTRY NEAR*>(bytes + kPaletteEntriesOffset);
        logical->palVersion = 0x0300;
        logical->palNumEntries = colours;
        for (WORD i = 0; i < colours; ++i) {
            entries[i].peRed = table[i].rgbRed;
            entries[i].peGreen = table[i].rgbGreen;
            entries[i].peBlue = table[i].rgbBlue;
            entries[i].peFlags = 0;
        }
        palette = CreatePalette(logical);
        if (palette == 0) DibFail(DIB_ERROR_PLATFORM, "CreatePalette failed");
        LocalUnlock(working);
    } else {
        DibFail(DIB_ERROR_PLATFORM, "LocalLock failed");
    }
    LocalFree(working);
    return palette;
}

BOOL DibRebuildColorTable(PackedDib dib, HPALETTE palette, UINT usage) {
    if (palette == 0) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    if (dib == 0) return DibFail(DIB_ERROR_ARGUMENT, "no block (0)");
    // A block shorter than a header has no colour count to read.
    const DWORD blockBytes = GlobalSize(dib);
    if (blockBytes < DIB_INFO_HEADER_BYTES) return DibFailIncompleteBlock(nullptr, blockBytes);
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) return DibFailLock(dib);

    const auto* header = reinterpret_cast<const BITMAPINFOHEADER FAR*>(block);
    // With a biSize outside 40 to 65535 the table would be written over the header itself.
    if (!DibHeaderSizeInLimits(header)) {
        DibFailHeader(header, DIB_ERROR_DAMAGED);
        GlobalUnlock(dib);
        return FALSE;
    }
    const WORD colours = DibColourCount(header);
    BOOL result = TRUE;
    // A count that is not positive in 16 bits means no table: nothing to rewrite.
    if (static_cast<std::int16_t>(colours) > 0) {
        // The table is rewritten in place, so all of it must lie inside the block.
        result = DWORD{DibColourTableOffset(header)} + 4u * DWORD{colours} <= blockBytes ? TRUE : FALSE;
        if (!result) DibFail(DIB_ERROR_DAMAGED, "the colour table runs past the end of the block");
        BYTE FAR* table = block + DibColourTableOffset(header);
        if (result && usage == DIB_PAL_COLORS) WritePaletteIndices(table, colours);
        if (result && usage != DIB_PAL_COLORS) CopyPaletteColours(table, colours, palette);
    }
    GlobalUnlock(dib);
    return result;
}
