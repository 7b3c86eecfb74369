// Reading DIBs from memory images: the header reader and the loader of DIB resources.
#include <cstring>

#include "core/byte_reader.h"
#include "dib/dib.h"
#include "dib_block.h"
#include "dib_error.h"
#include "dib_layout.h"

DWORD DibBitsOffset = 0;

using platform::core::ByteReader;

namespace {

// The one-argument reader has no length: its caller vouches for every byte it reads.
constexpr DWORD kUnknownImageLength = 0xFFFFFFFFu;

// What the headers of an image say, before anything is allocated.
struct ImageHeader {
    BITMAPINFOHEADER header;
    DWORD offBits;  // bfOffBits, or 0 without a file header
    BOOL core;
};

// Reads the optional file header and the DIB header; the source then stands behind the DIB
// header's standard part (12 bytes of a core header, 40 of any other).
BOOL ReadImageHeader(ByteReader& source, ImageHeader FAR* out) {
    BITMAPFILEHEADER file;
    if (!source.copy(&file, sizeof file)) return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its headers");
    out->offBits = file.bfOffBits;
    if (file.bfType != BFT_BITMAP) {
        out->offBits = 0;
        source.seek(0);
    }
    DWORD size = 0;
    if (ByteReader ahead = source; !ahead.u32le(size))
        return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its headers");
    out->core = LOWORD(size) == DIB_CORE_HEADER_BYTES ? TRUE : FALSE;
    if (out->core) {
        BITMAPCOREHEADER core;
        if (!source.copy(&core, sizeof core)) return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its headers");
        out->header = DibHeaderFromCore(&core);
    } else if (!source.copy(&out->header, sizeof out->header)) {
        return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its headers");
    }
    DibNormalizeHeader(&out->header);
    if (out->core && out->header.biHeight < 0) return DibFailCoreHeight(&out->header);
    if (!DibHeaderInLimits(&out->header)) return DibFailHeader(&out->header, DIB_ERROR_DAMAGED);
    return TRUE;
}

DibFailure DibFailShortTable() { return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its colour table"); }

// Copies the extra header bytes and the colour table into a locked header-only block, and gives
// where the bits start: at bfOffBits (which may lie past the image's end), else behind the table.
BOOL ReadHeaderTail(ByteReader& source, const ImageHeader FAR* image, BYTE FAR* block, DWORD FAR* bitsOffset) {
    const BITMAPINFOHEADER& header = image->header;
    std::memcpy(block, &header, sizeof header);
    const DWORD extra = header.biSize - DIB_INFO_HEADER_BYTES;
    if (!source.copy(block + sizeof header, extra)) {
        return DibFail(DIB_ERROR_TRUNCATED, "the image ends inside its extra header bytes");
    }
    const WORD colours = DibColourCount(&header);
    // Bit-field masks behind the header come first: a core header has none.
    if (!source.copy(block + header.biSize, DibMaskBytes(&header))) return FALSE;
    BYTE FAR* table = block + header.biSize + DibMaskBytes(&header);
    if (image->core) {
        if (!source.copy(table, 3u * DWORD{colours})) return DibFailShortTable();
        DibWidenCoreColourTable(table, colours);
    } else if (!source.copy(table, DibColourTableSize(colours))) {
        return DibFailShortTable();
    }
    *bitsOffset = image->offBits != 0 ? image->offBits : static_cast<DWORD>(source.position());
    return TRUE;
}

// Grows a header-only block read from an image to its block size and copies the bits in, from
// image + DibBitsOffset. Frees the block and gives 0 when the bits would pass the image's end or
// the block cannot be grown.
PackedDib CompleteFromImage(PackedDib dib, const BYTE FAR* image, DWORD length) {
    BITMAPINFOHEADER header;
    PackedDib grown = 0;
    if (!DibCopyBlockHeader(dib, &header)) {
        DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    } else if (DibBitsOffset > length || header.biSizeImage > length - DibBitsOffset) {
        DibFail(DIB_ERROR_TRUNCATED, "the resource ends inside its bits");
    } else {
        grown = GlobalReAlloc(dib, DibBlockSize(&header), 0);
        if (grown == 0) DibFailAllocation(DibBlockSize(&header));
    }
    auto* block = grown != 0 ? static_cast<BYTE FAR*>(GlobalLock(grown)) : nullptr;
    if (block != nullptr) {
        hmemcpy(block + DibBitsOffsetOf(&header), image + DibBitsOffset, static_cast<LONG>(header.biSizeImage));
        GlobalUnlock(grown);
        return grown;
    }
    if (grown != 0) DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    GlobalFree(grown != 0 ? grown : dib);
    return 0;
}

}  // namespace

PackedDib DibReadHeaderFromMemory(const void FAR* image, DWORD length) {
    if (image == nullptr) return DibFail(DIB_ERROR_ARGUMENT, "a null image");
    ByteReader source({static_cast<const BYTE FAR*>(image), length});
    ImageHeader parsed;
    if (!ReadImageHeader(source, &parsed)) return 0;

    const DWORD headerOnlySize =
        parsed.header.biSize + DibMaskBytes(&parsed.header) + DibColourTableSize(DibColourCount(&parsed.header));
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, headerOnlySize);
    if (dib == 0) return DibFailAllocation(headerOnlySize);
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    DWORD bitsOffset = 0;
    const BOOL filled = block != nullptr && ReadHeaderTail(source, &parsed, block, &bitsOffset);
    if (block != nullptr) GlobalUnlock(dib);
    if (!filled) {
        GlobalFree(dib);
        return 0;
    }
    DibBitsOffset = bitsOffset;
    return dib;
}

PackedDib DibReadHeaderFromMemory(const void FAR* image) { return DibReadHeaderFromMemory(image, kUnknownImageLength); }

PackedDib DibFromResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    const HRSRC info = FindResource(instance, name, type);
    const HGLOBAL resource = LoadResource(instance, info);
    const auto* image = static_cast<const BYTE FAR*>(LockResource(resource));
    PackedDib dib = 0;
    if (info == 0) {
        DibFail(DIB_ERROR_ARGUMENT, "no resource of that name and type in instance %u",
                static_cast<unsigned>(instance));
    } else if (image == nullptr) {
        DibFail(DIB_ERROR_PLATFORM, resource == 0 ? "LoadResource failed" : "LockResource failed");
    } else {
        const DWORD length = SizeofResource(instance, info);
        dib = DibReadHeaderFromMemory(image, length);
        if (dib != 0) dib = CompleteFromImage(dib, image, length);
        GlobalUnlock(resource);
    }
    if (resource != 0) FreeResource(resource);
    return dib;
}
