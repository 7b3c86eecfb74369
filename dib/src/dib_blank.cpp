// Creating blank DIBs with a default colour table.
#include <algorithm>
#include <cstring>

#include "dib/dib.h"
#include "dib_error.h"
#include "dib_layout.h"

namespace {

// The 16 standard colours, light grey before dark grey.
constexpr RGBQUAD StandardColours16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

BITMAPINFOHEADER BlankHeader(UINT bitCount, std::int16_t width, std::int16_t height) {
    BITMAPINFOHEADER header{};
    header.biSize = DIB_INFO_HEADER_BYTES;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = BI_RGB;
    // Runs after biBitCount is set and while biClrUsed is still 0, so the count comes from the
    // depth alone: 16 at 4 bits, 0 at 24.
    header.biClrUsed = DibColourCount(&header);
    return header;
}

// Entries past the 16th keep the zero fill of the allocation.
void FillDefaultColours(RGBQUAD FAR* table, UINT bitCount, WORD colours) {
    // The first two standard colours are black and dark red, so a two-entry table takes its white
    // from the last one instead.
    if (bitCount == 1) {
        table[0] = StandardColours16[0];
        table[1] = StandardColours16[15];
        return;
    }
    // At 2 bits this is 4 and at 8 bits 16; above 8 bits it is 0, so nothing is written where the
    // pixels begin.
    const WORD standard = std::min<WORD>(colours, 16);
    for (WORD entry = 0; entry < standard; ++entry) table[entry] = StandardColours16[entry];
}

}  // namespace

PackedDib DibCreateBlank(UINT bitCount, std::int16_t width, std::int16_t height) {
    if (height < 0) {
        return DibFail(DIB_ERROR_UNSUPPORTED, "a top-down blank DIB (height %d): blank DIBs are made bottom-up",
                       static_cast<int>(height));
    }
    const BITMAPINFOHEADER header = BlankHeader(bitCount, width, height);
    // Rows are padded to 4 bytes: 100 x 50 at 4 bits needs 50 bytes a row, stored as 52, so 2600
    // in all.
    const DWORD bitsBytes = DibImageSizeSignedHeight(DibRowBytes(header.biWidth, header.biBitCount), height);
    // The limits judge the block by the bits it will hold, though its header keeps biSizeImage 0.
    BITMAPINFOHEADER sized = header;
    sized.biSizeImage = bitsBytes;
    // Must come before the sum below, which a DWORD holds without wrapping only for sizes within
    // the limits.
    if (!DibHeaderInLimits(&sized)) return DibFailHeader(&sized, DIB_ERROR_ARGUMENT);
    // BI_RGB has no masks to count. The 100 x 50 example at 4 bits takes 40 + 64 + 2600 = 2704
    // bytes.
    const DWORD bytes = header.biSize + DibColourTableSizeOfClrUsed(header.biClrUsed) + bitsBytes;
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (dib == 0) return DibFailAllocation(bytes);
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block != nullptr) {
        std::memcpy(block, &header, sizeof header);
        FillDefaultColours(reinterpret_cast<RGBQUAD FAR*>(block + header.biSize), bitCount, LOWORD(header.biClrUsed));
        GlobalUnlock(dib);
        return dib;
    }
    // The caller never sees this handle, so the block has to be freed here or it would leak.
    GlobalFree(dib);
    return DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
}
