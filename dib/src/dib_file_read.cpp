// Reading DIBs from BMP files: the header reader over an open file and the whole-file reader.
#include <cerrno>
#include <cstring>

#include "dib/dib.h"
#include "dib_block.h"
#include "dib_error.h"
#include "dib_layout.h"

namespace {

// What the headers of a file say, before anything is allocated.
struct FileHeader {
    BITMAPINFOHEADER header;
    LONG start;     // the file position where the bitmap begins
    DWORD offBits;  // bfOffBits, or 0 without a file header
    BOOL core;
};

// A read that must deliver everything it asks for; `what` names the part of the file it reads.
BOOL ReadExactly(HFILE file, void FAR* buffer, UINT count, LPCSTR what) {
    errno = 0;
    const UINT got = _lread(file, buffer, count);
    if (got == count) return TRUE;
    if (got == static_cast<UINT>(HFILE_ERROR)) return DibFailFile(DIB_ERROR_READ, "read", nullptr, errno);
    return DibFail(DIB_ERROR_TRUNCATED, "the file ends inside its %s", what);
}

// A seek that failed: an unseekable file (a pipe), or an error of the host.
DibFailure DibFailSeek() { return DibFailFile(DIB_ERROR_READ, "seek in", nullptr, errno); }

// Reads the optional file header and the DIB header; the file then stands behind the DIB
// header's standard part (12 bytes of a core header, 40 of any other).
BOOL ReadFileHeader(HFILE file, FileHeader FAR* out) {
    errno = 0;
    out->start = _llseek(file, 0, SEEK_FROM_CURRENT);
    if (out->start < 0) return DibFailSeek();
    BITMAPFILEHEADER fileHeader;
    if (!ReadExactly(file, &fileHeader, sizeof fileHeader, "headers")) return FALSE;
    out->offBits = fileHeader.bfOffBits;
    if (fileHeader.bfType != BFT_BITMAP) {
        out->offBits = 0;
        if (_llseek(file, out->start, SEEK_FROM_START) != out->start) return DibFailSeek();
    }
    // A core header is read with the 28 bytes behind it, which are then given back.
    if (!ReadExactly(file, &out->header, sizeof out->header, "headers")) return FALSE;
    out->core = LOWORD(out->header.biSize) == DIB_CORE_HEADER_BYTES ? TRUE : FALSE;
    if (out->core) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, &out->header, sizeof core);
        out->header = DibHeaderFromCore(&core);
        if (_llseek(file, -28, SEEK_FROM_CURRENT) < 0) return DibFailSeek();
    }
    DibNormalizeHeader(&out->header);
    if (out->core && out->header.biHeight < 0) return DibFailCoreHeight(&out->header);
    if (!DibHeaderInLimits(&out->header)) return DibFailHeader(&out->header, DIB_ERROR_DAMAGED);
    return TRUE;
}

// Reads the bit-field masks behind the header and the colour table: a short read leaves the rest
// as allocated (zero), but a read error fails. Core tables arrive as triples and are widened in
// place; a core header has no masks.
BOOL ReadColourTable(HFILE file, const FileHeader FAR* parsed, BYTE FAR* table) {
    const WORD colours = DibColourCount(&parsed->header);
    const UINT masks = DibMaskBytes(&parsed->header);
    if (colours == 0 && masks == 0) return TRUE;
    const UINT bytes = parsed->core ? static_cast<UINT>(3u * colours) : masks + DibColourTableSize(colours);
    errno = 0;
    if (_lread(file, table, bytes) == static_cast<UINT>(HFILE_ERROR)) {
        return DibFailFile(DIB_ERROR_READ, "read", nullptr, errno);
    }
    if (parsed->core) DibWidenCoreColourTable(table, colours);
    return TRUE;
}

// Fills a locked header-only block: the header, the extra header bytes (which must all arrive)
// and the colour table; then moves the file to the bits.
BOOL ReadHeaderTail(HFILE file, const FileHeader FAR* parsed, BYTE FAR* block) {
    const BITMAPINFOHEADER& header = parsed->header;
    std::memcpy(block, &header, sizeof header);
    const UINT extra = static_cast<UINT>(header.biSize - DIB_INFO_HEADER_BYTES);
    if (extra != 0 && !ReadExactly(file, block + sizeof header, extra, "extra header bytes")) return FALSE;
    if (!ReadColourTable(file, parsed, block + header.biSize)) return FALSE;
    if (parsed->offBits == 0) return TRUE;
    const DWORD bits = static_cast<DWORD>(parsed->start) + parsed->offBits;
    if (bits > 0x7FFFFFFFu)
        return DibFail(DIB_ERROR_DAMAGED, "bits at %lu bytes, past 2 GB", static_cast<unsigned long>(bits));
    errno = 0;
    if (_llseek(file, static_cast<LONG>(bits), SEEK_FROM_START) != static_cast<LONG>(bits)) return DibFailSeek();
    return TRUE;
}

// Grows a header-only block to its block size and reads the bits in with one read. A file that
// ends inside the bits leaves the rest as the resize left it (zero); a read error fails. On
// failure the block is freed.
PackedDib ReadBits(HFILE file, PackedDib dib) {
    BITMAPINFOHEADER header;
    PackedDib grown = 0;
    if (!DibCopyBlockHeader(dib, &header)) {
        DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    } else {
        grown = GlobalReAlloc(dib, DibBlockSize(&header), 0);
        if (grown == 0) DibFailAllocation(DibBlockSize(&header));
    }
    auto* block = grown != 0 ? static_cast<BYTE FAR*>(GlobalLock(grown)) : nullptr;
    if (grown != 0 && block == nullptr) DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    BOOL read = FALSE;
    if (block != nullptr) {
        errno = 0;
        read = _hread(file, block + DibBitsOffsetOf(&header), static_cast<LONG>(header.biSizeImage)) >= 0;
        if (!read) DibFailFile(DIB_ERROR_READ, "read", nullptr, errno);
        GlobalUnlock(grown);
    }
    if (read) return grown;
    GlobalFree(grown != 0 ? grown : dib);
    return 0;
}

}  // namespace

PackedDib DibReadHeaderFromFile(HFILE file) {
    if (file == HFILE_ERROR) return DibFail(DIB_ERROR_ARGUMENT, "the file handle is HFILE_ERROR");
    FileHeader parsed;
    if (!ReadFileHeader(file, &parsed)) return 0;

    const DWORD headerOnlySize =
        parsed.header.biSize + DibMaskBytes(&parsed.header) + DibColourTableSize(DibColourCount(&parsed.header));
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, headerOnlySize);
    if (dib == 0) return DibFailAllocation(headerOnlySize);
    auto* block = static_cast<BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) DibFail(DIB_ERROR_PLATFORM, "GlobalLock failed");
    const BOOL filled = block != nullptr && ReadHeaderTail(file, &parsed, block);
    if (block != nullptr) GlobalUnlock(dib);
    if (!filled) {
        GlobalFree(dib);
        return 0;
    }
    return dib;
}

PackedDib DibFromFile(LPCSTR name) {
    OFSTRUCT info{};
    const BOOL opened = SELECTOROF(name) != 0 ? TRUE : FALSE;
    const HFILE file = opened ? OpenFile(name, &info, OF_READ) : static_cast<HFILE>(OFFSETOF(name));
    if (file == HFILE_ERROR) {
        if (opened) return DibFailFile(DIB_ERROR_OPEN, "open", name, info.nErrCode);
        return DibFail(DIB_ERROR_ARGUMENT, "the file handle is HFILE_ERROR");
    }
    PackedDib dib = DibReadHeaderFromFile(file);
    if (dib != 0) dib = ReadBits(file, dib);
    if (dib == 0 && opened) DibFailedInFile(name);
    if (opened) _lclose(file);
    return dib;
}
