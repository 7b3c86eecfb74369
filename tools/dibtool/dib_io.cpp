// Reading DIB files into packed DIBs, and the pixels, headers and palettes dibtool takes from them.
#include "dib_io.h"

#include <algorithm>
#include <cstring>

#include "tool_error.h"

namespace dibtool {
namespace {

std::string CompressionName(DWORD compression) {
    switch (compression) {
        case BI_RGB: return "BI_RGB";
        case BI_RLE8: return "BI_RLE8";
        case BI_RLE4: return "BI_RLE4";
        default: return "compression " + std::to_string(compression);
    }
}

// Rows per capture: a band small enough to stay in the cache between capture and use, rather
// than a second copy of the whole image.
constexpr int kBandRows = 32;

}  // namespace

OwnedDib LoadDib(const std::string& file) {
    OFSTRUCT info;
    const HFILE handle = OpenFile(file.c_str(), &info, OF_READ);
    if (handle == HFILE_ERROR) throw InputError(file, "cannot open the file for reading");
    OwnedDib dib(DibFromFile(DibFileFromHandle(handle)));
    _lclose(handle);
    if (!dib) {
        throw InputError(file, "not a BMP file the DIB module can read (too short, or outside its limits: 1 to 32767 "
                               "pixels a side, rows stored bottom-up, less than 2 GB of bits)");
    }
    return dib;
}

BITMAPINFOHEADER HeaderOf(PackedDib dib) {
    BITMAPINFOHEADER header{};
    BlockLock lock(dib);
    if (lock.Address() != nullptr) std::memcpy(&header, lock.Address(), sizeof header);
    return header;
}

std::uint64_t RowLength(std::int64_t width, unsigned bitCount) {
    return (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
}

std::string BitsOutOfRange(std::int64_t width, std::int64_t height, unsigned bitCount) {
    // The header and a colour table of up to 256 entries stand in the block with the bits.
    constexpr std::uint64_t kMostBits = 0x7FFFFFFFu - 40u - 1024u;
    const std::uint64_t bits = RowLength(width, bitCount) * static_cast<std::uint64_t>(height);
    if (bits <= kMostBits) return {};
    return std::to_string(width) + " x " + std::to_string(height) + " pixels at " + std::to_string(bitCount) +
           " bits take " + std::to_string(bits) + " bytes, past the 2 GB a DIB may hold";
}

OwnedPalette PaletteOf(PackedDib dib) {
    BlockLock lock(dib);
    if (lock.Address() == nullptr) return OwnedPalette{};
    return OwnedPalette(DibMakePalette(lock.Header()));
}

OwnedBitmap DecodeToBitmap(PackedDib dib, const std::string& file, HPALETTE palette, UINT usage) {
    OwnedBitmap bitmap(DibToBitmap(dib, palette, usage));
    if (!bitmap) {
        const BITMAPINFOHEADER header = HeaderOf(dib);
        throw InputError(file, "cannot decode " + std::to_string(header.biBitCount) + "-bit " +
                                   CompressionName(header.biCompression) +
                                   " pixels (1, 4, 8 or 24 bits; BI_RLE8 at 8 and BI_RLE4 at 4 bits)");
    }
    return bitmap;
}

PixelSize SizeOf(HBITMAP bitmap, const std::string& file) {
    BITMAP description{};
    if (GetObject(bitmap, sizeof description, &description) != sizeof description) {
        throw InputError(file, "cannot describe the decoded bitmap");
    }
    return PixelSize{description.bmWidth, description.bmHeight};
}

bool ReadRowsTopDown(HBITMAP bitmap, const std::string& file, const std::function<bool(const std::uint8_t*)>& row) {
    const PixelSize size = SizeOf(bitmap, file);
    const std::size_t stride = (static_cast<std::size_t>(size.width) * 3 + 3) & ~std::size_t{3};
    OwnedMemoryDc dc(CreateCompatibleDC(0));
    if (!dc) throw InputError(file, "cannot make a device context to read the pixels back");
    std::vector<std::uint8_t> band(stride * static_cast<std::size_t>(std::min(kBandRows, size.height)));
    // GetDIBits counts lines from the bottom: the band of rows top .. top + lines - 1 (counted
    // from the top) starts at bottom-up line height - top - lines, and comes out bottom row first.
    for (int top = 0; top < size.height; top += kBandRows) {
        const int lines = std::min(kBandRows, size.height - top);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = size.width;
        info.bmiHeader.biHeight = size.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = static_cast<DWORD>(band.size());
        const auto first = static_cast<UINT>(size.height - top - lines);
        if (GetDIBits(dc.Get(), bitmap, first, static_cast<UINT>(lines), band.data(), &info, DIB_RGB_COLORS) != lines) {
            throw InputError(file, "cannot read the decoded pixels back");
        }
        for (int i = lines; i-- > 0;) {
            if (!row(band.data() + static_cast<std::size_t>(i) * stride)) return false;
        }
    }
    return true;
}

}  // namespace dibtool
