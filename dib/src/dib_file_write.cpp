// Writing DIBs to BMP files.
#include <cerrno>
#include <cstring>

#include "dib/dib.h"
#include "dib_error.h"
#include "dib_layout.h"

namespace {

// What goes to the file: the file header, then count bytes from the start of the block.
struct FileImage {
    BITMAPFILEHEADER fileHeader;
    DWORD count;
};

// Builds the file header for a locked block of blockBytes bytes. A biSizeImage of 0 (a blank
// DIB) stands for the image size, so that the file holds the whole bitmap. FALSE for a header
// outside the limits, or for a block too short for what its header describes.
BOOL DescribeFile(const BYTE FAR* block, DWORD blockBytes, FileImage FAR* out) {
    BITMAPINFOHEADER header{};
    if (blockBytes < DIB_INFO_HEADER_BYTES) return DibFailIncompleteBlock(&header, blockBytes);
    std::memcpy(&header, block, sizeof header);
    if (header.biSizeImage == 0) header.biSizeImage = DibImageSize(&header);
    if (!DibHeaderInLimits(&header)) return DibFailHeader(&header, DIB_ERROR_DAMAGED);
    out->count = DibBlockSize(&header);
    if (out->count > blockBytes) return DibFailIncompleteBlock(&header, blockBytes);
    out->fileHeader.bfType = BFT_BITMAP;
    out->fileHeader.bfSize = DIB_FILE_HEADER_BYTES + out->count;
    out->fileHeader.bfReserved1 = 0;
    out->fileHeader.bfReserved2 = 0;
    out->fileHeader.bfOffBits =
        DIB_FILE_HEADER_BYTES + header.biSize + DibMaskBytes(&header) + DibColourTableSizeOfClrUsed(header.biClrUsed);
    return TRUE;
}

// Both writes must be complete: a short one (a full disk, an error) is a failure. `name` is the
// operation's file argument, for the reason.
BOOL WriteFileImage(HFILE file, const FileImage FAR* image, const BYTE FAR* block, LPCSTR name) {
    errno = 0;
    if (_lwrite(file, &image->fileHeader, sizeof image->fileHeader) != sizeof image->fileHeader ||
        _hwrite(file, block, static_cast<LONG>(image->count)) != static_cast<LONG>(image->count)) {
        return DibFailFile(DIB_ERROR_WRITE, "write", name, errno);
    }
    return TRUE;
}

// Opens a named file for writing, or takes the handle a DibFileFromHandle carries.
HFILE OpenForWriting(LPCSTR name) {
    if (SELECTOROF(name) == 0) {
        const auto file = static_cast<HFILE>(OFFSETOF(name));
        if (file == HFILE_ERROR) DibFail(DIB_ERROR_ARGUMENT, "the file handle is HFILE_ERROR");
        return file;
    }
    OFSTRUCT info{};
    const HFILE file = OpenFile(name, &info, OF_CREATE | OF_READWRITE);
    if (file == HFILE_ERROR) DibFailFile(DIB_ERROR_OPEN, "create", name, info.nErrCode);
    return file;
}

}  // namespace

BOOL DibToFile(LPCSTR name, PackedDib dib) {
    if (dib == 0) return DibFail(DIB_ERROR_ARGUMENT, "no block (0)");
    const auto* block = static_cast<const BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) return DibFailLock(dib);
    FileImage image;
    // The block is checked before a named file is created, so a refused block leaves it alone.
    BOOL written = DescribeFile(block, GlobalSize(dib), &image);
    if (written) {
        const BOOL opened = SELECTOROF(name) != 0 ? TRUE : FALSE;
        const HFILE file = OpenForWriting(name);
        written = file != HFILE_ERROR && WriteFileImage(file, &image, block, name);
        // After a failed write errno keeps the write's reason, which callers may read.
        if (written) errno = 0;
        if (opened && file != HFILE_ERROR && _lclose(file) != 0 && written) {
            written = DibFailFile(DIB_ERROR_WRITE, "close", name, errno);
        }
    }
    GlobalUnlock(dib);
    return written;
}
