// Writing DIBs to BMP files.
#include <cstring>

#include "dib/dib.h"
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
    if (blockBytes < DIB_INFO_HEADER_BYTES) return FALSE;
    BITMAPINFOHEADER header;
    std::memcpy(&header, block, sizeof header);
    if (header.biSizeImage == 0) header.biSizeImage = DibImageSize(&header);
    if (!DibHeaderInLimits(&header)) return FALSE;
    out->count = DibBlockSize(&header);
    if (out->count > blockBytes) return FALSE;
    out->fileHeader.bfType = BFT_BITMAP;
    out->fileHeader.bfSize = DIB_FILE_HEADER_BYTES + out->count;
    out->fileHeader.bfReserved1 = 0;
    out->fileHeader.bfReserved2 = 0;
    out->fileHeader.bfOffBits = DIB_FILE_HEADER_BYTES + header.biSize + DibColorTableSizeOfClrUsed(header.biClrUsed);
    return TRUE;
}

// Both writes must be complete: a short one (a full disk, an error) is a failure.
BOOL WriteFileImage(HFILE file, const FileImage FAR* image, const BYTE FAR* block) {
    if (_lwrite(file, &image->fileHeader, sizeof image->fileHeader) != sizeof image->fileHeader) return FALSE;
    return _hwrite(file, block, static_cast<LONG>(image->count)) == static_cast<LONG>(image->count);
}

}  // namespace

BOOL DibToFile(LPCSTR name, PackedDib dib) {
    if (dib == 0) return FALSE;
    const auto* block = static_cast<const BYTE FAR*>(GlobalLock(dib));
    if (block == nullptr) return FALSE;
    FileImage image;
    // The block is checked before a named file is created, so a refused block leaves it alone.
    BOOL written = DescribeFile(block, GlobalSize(dib), &image);
    if (written) {
        OFSTRUCT info;
        const BOOL opened = SELECTOROF(name) != 0 ? TRUE : FALSE;
        const HFILE file =
            opened ? OpenFile(name, &info, OF_CREATE | OF_READWRITE) : static_cast<HFILE>(OFFSETOF(name));
        written = file != HFILE_ERROR && WriteFileImage(file, &image, block);
        if (opened && file != HFILE_ERROR && _lclose(file) != 0) written = FALSE;
    }
    GlobalUnlock(dib);
    return written;
}
