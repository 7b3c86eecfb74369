// The packed DIB that a BMP variant is read into.
#include "variant_dib.h"

#include <cstring>

#include "bmp_layout.h"

namespace dibtool {
namespace {

// Sizes, allocates and describes one movable global memory block that holds header, colour table
// and bits back to back. The constructor has BlockBytes check the dimensions and total first, then
// locks the zeroed block and writes its header. The lock lasts while callers fill the table and
// rows through the raw pointers, until Finish unlocks the block and gives it away or the
// destructor unlocks it.
constexpr std::int64_t kLargestSide = 32767;
// Bits and block stay below 2 GB, as the DIB module's limits have them.
constexpr std::uint64_t kMostBlockBytes = 0x7FFFFFFF;
constexpr std::size_t kAlphaHeaderBytes = 108;
constexpr DWORD kBitFields = 3;
constexpr DWORD kSrgbColourSpace = 0x73524742;  // 'sRGB'

// Rounds a row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// units, so 16 bytes.
std::uint64_t RowBytes(std::int64_t width, unsigned bitCount) {
    return (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::size_t VariantDib::BlockBytes(std::int64_t width, std::int64_t height, unsigned bitCount, unsigned colours,
                                   bool alpha, const std::string& name) {
    if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide) {
        throw InputError(name, "is " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels; the DIB module reads 1 to 32767 pixels a side");
    }
    // The sides are bounded by now, so this 64-bit product cannot wrap before the limit is tested.
    const std::uint64_t bits = RowBytes(width, bitCount) * static_cast<std::uint64_t>(height);
    const std::uint64_t block = (alpha ? kAlphaHeaderBytes : kInfoHeaderBytes) + 4 * std::uint64_t{colours} + bits;
    if (block > kMostBlockBytes) {
        throw InputError(name, std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
                                   std::to_string(bitCount) + " bits take " + std::to_string(bits) +
                                   " bytes, past the 2 GB a DIB may hold");
    }
    return static_cast<std::size_t>(block);
}

VariantDib::VariantDib(std::int64_t width, std::int64_t height, unsigned bitCount, unsigned colours, bool alpha,
                       const std::string& name)
    : width_(static_cast<int>(width)),
      height_(static_cast<int>(height)),
      stride_(0),
      headerBytes_(alpha ? kAlphaHeaderBytes : kInfoHeaderBytes),
      colours_(colours) {
    // Runs before any allocation; a side out of range throws here, so the narrowed width_ and
    // height_ are never used. The row length follows bitCount even with alpha, so alpha needs a
    // bitCount of 32.
    const std::size_t block = BlockBytes(width, height, bitCount, colours, alpha, name);
    stride_ = static_cast<std::size_t>(RowBytes(width, bitCount));
    const std::size_t bits = block - headerBytes_ - 4 * colours_;
    dib_ = OwnedDib(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(block)));
    if (dib_) block_ = static_cast<std::uint8_t*>(GlobalLock(dib_.Handle()));
    if (block_ == nullptr) throw InputError(name, "not enough memory for its " + std::to_string(block) + " bytes");

    BITMAPINFOHEADER header{};
    header.biSize = static_cast<DWORD>(headerBytes_);
    header.biWidth = width_;
    header.biHeight = height_;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(alpha ? 32 : bitCount);
    header.biCompression = alpha ? kBitFields : BI_RGB;
    header.biSizeImage = static_cast<DWORD>(bits);
    header.biClrUsed = colours;
    std::memcpy(block_, &header, sizeof header);
    if (alpha) {
        // The masks directly follow the 40-byte BITMAPINFOHEADER; header bytes not written here
        // stay zero from GMEM_ZEROINIT.
        Put32(block_ + 40, 0x00FF0000);  // red
        Put32(block_ + 44, 0x0000FF00);  // green
        Put32(block_ + 48, 0x000000FF);  // blue
        Put32(block_ + 52, 0xFF000000);  // alpha
        Put32(block_ + 56, kSrgbColourSpace);
    }
}

VariantDib::~VariantDib() {
    if (block_ != nullptr) GlobalUnlock(dib_.Handle());
}

OwnedDib VariantDib::Finish() {
    GlobalUnlock(dib_.Handle());
    // Keeps the destructor from unlocking again; Table, Bits and Row must not be used afterwards.
    block_ = nullptr;
    return std::move(dib_);
}

}  // namespace dibtool
