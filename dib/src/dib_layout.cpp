// The derived quantities of a DIB header and the limits that keep them exact.
#include "dib_layout.h"

#include <cstdint>

#include "platform/colour_table.h"

WORD DibMaskBytes(const BITMAPINFOHEADER FAR* header) {
    return DibMaskBytesBehind(header->biSize, header->biBitCount, header->biCompression);
}

// The sum is kept in 16 bits, which is exact only for headers whose table ends within 65535 bytes,
// as DibHeaderInLimits demands.
WORD DibColourTableOffset(const BITMAPINFOHEADER FAR* header) {
    return static_cast<WORD>(LOWORD(header->biSize) + DibMaskBytes(header));
}

BOOL DibIsTopDown(const BITMAPINFOHEADER FAR* header) {
    const DWORD compression = header->biCompression;
    const BOOL uncompressed = compression == BI_RGB || compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
    return uncompressed && header->biHeight < 0 ? TRUE : FALSE;
}

DWORD DibRowCount(const BITMAPINFOHEADER FAR* header) {
    // Negated in 64 bits, because the lowest LONG, -2147483648, has no positive LONG.
    if (DibIsTopDown(header)) return static_cast<DWORD>(-static_cast<std::int64_t>(header->biHeight));
    return LOWORD(static_cast<DWORD>(header->biHeight));
}

// Only the low word is kept, so the limits refuse a biClrUsed above 65535 before they use this
// count.
WORD DibColourCount(const BITMAPINFOHEADER FAR* header) {
    return LOWORD(DibStoredColourCount(header->biBitCount, header->biClrUsed));
}

WORD DibColourTableSize(WORD colours) { return static_cast<WORD>(colours * 4u); }

DWORD DibColourTableSizeOfClrUsed(DWORD clrUsed) { return clrUsed * 4u; }

// Counts the stored biClrUsed, so DibNormalizeHeader must have filled in an implied count. With no
// masks, a 40-byte header and 256 colours put the bits at 40 + 1024 = 1064.
WORD DibBitsOffsetOf(const BITMAPINFOHEADER FAR* header) {
    return static_cast<WORD>(DibColourTableOffset(header) + DibColourTableSize(LOWORD(header->biClrUsed)));
}

WORD DibRowStride(LONG width, WORD bitCount) {
    // Multiplied as unsigned 32-bit values: WORD operands would be promoted to int and could overflow.
    const WORD rowBits = static_cast<WORD>(DWORD{LOWORD(static_cast<DWORD>(width))} * bitCount);
    // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, which become 256, or 32
    // bytes. From 65505 bits on the mask would drop the carry and give 0.
    const WORD rounded = static_cast<WORD>((rowBits + 31u) & 0xFFE0u);
    return static_cast<WORD>(rounded / 8u);
}

BOOL DibRowIsWide(LONG width, WORD bitCount) {
    // Bounding both factors first keeps the product below from wrapping.
    if (width < 1 || width > DIB_MAX_WIDE_WIDTH || bitCount < 1 || bitCount > DIB_MAX_WIDE_BIT_COUNT) return FALSE;
    return static_cast<DWORD>(width) * bitCount > DIB_MAX_ROW_BITS ? TRUE : FALSE;
}

DWORD DibRowBytes(LONG width, WORD bitCount) {
    // Within 65504 bits both rules agree; elsewhere outside the wide limits the 16-bit value
    // stands, as the limits refuse those headers anyway.
    if (!DibRowIsWide(width, bitCount)) return DibRowStride(width, bitCount);
    // 3000 pixels of 24 bits are 72000 bits and give 9000 bytes, where the 16-bit rule would wrap
    // to 808.
    return (static_cast<DWORD>(width) * bitCount + 31u) / 32u * 4u;
}

DWORD DibImageSize(const BITMAPINFOHEADER FAR* header) {
    const DWORD stride = DibRowBytes(header->biWidth, header->biBitCount);
    const std::uint64_t size = std::uint64_t{stride} * DibRowCount(header);
    // A size past 32 bits is held at the maximum, which the limits then refuse, instead of
    // wrapping to a small size that would pass.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
}

DWORD DibImageSizeSignedHeight(DWORD stride, std::int16_t height) {
    // A negative height wraps the product; the limits keep blank DIBs from asking for one.
    return stride * static_cast<DWORD>(static_cast<LONG>(height));
}

// A biSizeImage of 0 adds nothing, so the image size must be filled in before this is used to size
// a block.
DWORD DibBlockSize(const BITMAPINFOHEADER FAR* header) {
    return header->biSize + DibMaskBytes(header) + DibColourTableSize(LOWORD(header->biClrUsed)) + header->biSizeImage;
}

BITMAPINFOHEADER DibHeaderFromCore(const BITMAPCOREHEADER FAR* core) {
    // Up to 8 bits a core header implies a full table, 256 entries at 8 bits. The test also keeps
    // a large depth from shifting too far.
    const WORD colours = core->bcBitCount <= 8 ? static_cast<WORD>(1u << core->bcBitCount) : WORD{0};
    BITMAPINFOHEADER header{};
    header.biSize = DIB_INFO_HEADER_BYTES;
    header.biWidth = static_cast<std::int16_t>(core->bcWidth);
    // Read as signed, so a height above 32767 turns negative; the file reader catches that after
    // the conversion.
    header.biHeight = static_cast<std::int16_t>(core->bcHeight);
    header.biPlanes = core->bcPlanes;
    header.biBitCount = core->bcBitCount;
    header.biCompression = BI_RGB;
    header.biClrUsed = colours;
    header.biClrImportant = colours;
    return header;
}

// Values already set are kept, so a second call changes nothing. A compressed image without a size
// gets its uncompressed size.
void DibNormalizeHeader(BITMAPINFOHEADER FAR* header) {
    if (header->biSizeImage == 0) header->biSizeImage = DibImageSize(header);
    if (header->biClrUsed == 0) header->biClrUsed = DibColourCount(header);
}

BOOL DibHeaderSizeInLimits(const BITMAPINFOHEADER FAR* header) {
    return header->biSize >= DIB_INFO_HEADER_BYTES && header->biSize <= 0xFFFFu ? TRUE : FALSE;
}

// The order matters: the header size and the high word of biClrUsed are checked before the sums
// that rely on them.
BOOL DibHeaderInLimits(const BITMAPINFOHEADER FAR* header) {
    if (!DibHeaderSizeInLimits(header)) return FALSE;
    if (HIWORD(header->biClrUsed) != 0) return FALSE;
    const DWORD tableEnd = header->biSize + DibMaskBytes(header) + 4u * DWORD{DibColourCount(header)};
    if (tableEnd > 0xFFFFu) return FALSE;
    if (header->biWidth <= 0) return FALSE;
    const DWORD width = static_cast<DWORD>(header->biWidth);
    // The width is tested before the product, which could wrap: 134217728 pixels of 32 bits would
    // give 0.
    const BOOL rowFitsWord = width <= DIB_MAX_ROW_BITS && width * header->biBitCount <= DIB_MAX_ROW_BITS;
    if (!rowFitsWord && !DibRowIsWide(header->biWidth, header->biBitCount)) return FALSE;
    const DWORD rows = DibRowCount(header);
    if (header->biHeight == 0 || rows > DWORD{DIB_MAX_HEIGHT} || (header->biHeight < 0 && !DibIsTopDown(header))) {
        return FALSE;
    }
    return header->biSizeImage <= DIB_MAX_BLOCK_BYTES - tableEnd ? TRUE : FALSE;
}

// The table must have room for 4 bytes per colour, though only 3 are filled on entry.
void DibWidenCoreColourTable(BYTE FAR* table, WORD colours) {
    // Goes from the last entry down, because each entry moves to a higher or equal offset; going
    // up would overwrite triples not yet read.
    for (WORD entry = colours; entry-- > 0;) {
        const DWORD from = 3u * DWORD{entry};
        const DWORD to = 4u * DWORD{entry};
        // All three bytes are read before any is written, since the places overlap: entry 1 moves
        // from bytes 3-5 to bytes 4-7.
        const BYTE blue = table[from];
        const BYTE green = table[from + 1];
        const BYTE red = table[from + 2];
        table[to] = blue;
        table[to + 1] = green;
        table[to + 2] = red;
        table[to + 3] = 0;
    }
}
