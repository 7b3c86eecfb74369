// BMP files of kinds the DIB module does not read, turned into DIBs of kinds it does.
//
// Each kind is converted whole, from the file's bytes, into a fresh DIB: the DIB module and the
// GDI keep to the kinds they draw, and only dibtool links the JPEG and PNG libraries.
#include "bmp_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "bmp_layout.h"
#include "embedded_images.h"
#include "huffman_1d.h"
#include "platform/colour_table.h"
#include "tool_error.h"
#include "variant_dib.h"

namespace dibtool {
namespace {

// OS/2 2.x gave 3 and 4 to its Huffman 1D and RLE24 codings; Windows gave them to BI_BITFIELDS
// and BI_JPEG, which never come with 1 and 24 bits.
constexpr DWORD kHuffman1D = 3;
constexpr DWORD kRle24 = 4;
constexpr DWORD kJpeg = 4;
constexpr DWORD kPng = 5;

// The header fields as stored: those a short header leaves out, and those past the bytes, are 0.
struct Stored {
    std::size_t start = 0;    // where the DIB header begins
    std::size_t offBits = 0;  // bfOffBits; 0 without a file header
    DWORD size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    WORD bitCount = 0;
    DWORD compression = 0;
    DWORD sizeImage = 0;
    DWORD clrUsed = 0;
};

Stored ParseHeader(std::span<const std::uint8_t> bytes) {
    Stored stored;
    const bool fileHeader = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    stored.start = fileHeader ? kFileHeaderBytes : 0;
    stored.offBits = fileHeader ? Read32(bytes, 10) : 0;
    stored.size = Read32(bytes, stored.start);
    if (stored.size < kShortestOs2HeaderBytes) return stored;
    // Only the fields within the header's size count.
    const auto field = [&](std::size_t at, std::size_t width) -> std::uint32_t {
        if (at + width > stored.size) return 0;
        return width == 2 ? Read16(bytes, stored.start + at) : Read32(bytes, stored.start + at);
    };
    stored.width = static_cast<std::int32_t>(field(4, 4));
    stored.height = static_cast<std::int32_t>(field(8, 4));
    stored.bitCount = static_cast<WORD>(field(14, 2));
    stored.compression = field(16, 4);
    stored.sizeImage = field(20, 4);
    stored.clrUsed = field(32, 4);
    return stored;
}

enum class Kind { None, ShortHeader, TwoBit, SixtyFourBit, Huffman1D, Rle24, Jpeg, Png };

Kind KindOf(const Stored& stored) {
    if (stored.size < kShortestOs2HeaderBytes || stored.size > 0xFFFF) return Kind::None;
    if (stored.compression == BI_RGB && stored.bitCount == 2) return Kind::TwoBit;
    if (stored.compression == BI_RGB && stored.bitCount == 64) return Kind::SixtyFourBit;
    if (stored.compression == kHuffman1D && stored.bitCount == 1) return Kind::Huffman1D;
    if (stored.compression == kRle24 && stored.bitCount == 24) return Kind::Rle24;
    if (stored.compression == kJpeg && stored.bitCount == 0) return Kind::Jpeg;
    if (stored.compression == kPng && stored.bitCount == 0) return Kind::Png;
    if (stored.size < kInfoHeaderBytes) return Kind::ShortHeader;
    return Kind::None;
}

// The colour table's stored entries.
std::uint64_t StoredColours(const Stored& stored) { return DibStoredColourCount(stored.bitCount, stored.clrUsed); }

std::size_t TableStart(const Stored& stored) { return stored.start + stored.size; }

// Where the bits begin: at bfOffBits, or behind the colour table without a file header.
std::uint64_t BitsStart(const Stored& stored) {
    if (stored.offBits != 0) return stored.offBits;
    return TableStart(stored) + 4 * StoredColours(stored);
}

// The colour table entries the file holds: as many as it declares, but none that the bits'
// offset shows to be missing (a palette shorter than its bit count gives).
std::uint64_t EntriesHeld(const Stored& stored) {
    const std::uint64_t declared = StoredColours(stored);
    if (stored.offBits == 0) return declared;
    const std::size_t start = TableStart(stored);
    return stored.offBits <= start ? 0 : std::min<std::uint64_t>(declared, (stored.offBits - start) / 4);
}

// Copies the first `count` entries of the file's table (4-byte entries; zero past the file).
void CopyTable(std::span<const std::uint8_t> file, const Stored& stored, VariantDib& dib, unsigned count) {
    const std::uint64_t held = std::min<std::uint64_t>(EntriesHeld(stored), count);
    for (std::uint64_t i = 0; i < held; ++i) {
        for (std::size_t byte = 0; byte < 3; ++byte) {
            const std::size_t at = TableStart(stored) + 4 * i + byte;
            dib.Table()[4 * i + byte] = at < file.size() ? file[at] : 0;
        }
    }
}

// The file's bytes from the bits' start on: empty when they begin past its end.
std::span<const std::uint8_t> BitsOf(std::span<const std::uint8_t> file, const Stored& stored) {
    const std::uint64_t start = BitsStart(stored);
    return start < file.size() ? file.subspan(static_cast<std::size_t>(start)) : std::span<const std::uint8_t>{};
}

std::uint64_t StoredRowBytes(const Stored& stored) {
    return (static_cast<std::uint64_t>(std::max(stored.width, 0)) * stored.bitCount + 31) / 32 * 4;
}

// Rows as stored: bottom-up, or top-down for a negative height.
int StoredRowOf(const Stored& stored, int row, int height) { return stored.height < 0 ? height - 1 - row : row; }

std::int64_t Height(const Stored& stored) { return std::abs(std::int64_t{stored.height}); }

// ---- 2 bits ----

OwnedDib FromTwoBits(std::span<const std::uint8_t> file, const Stored& stored, const std::string& name) {
    constexpr unsigned kColours = 4;
    VariantDib dib(stored.width, Height(stored), 4, kColours, false, name);
    CopyTable(file, stored, dib, kColours);
    const std::span<const std::uint8_t> bits = BitsOf(file, stored);
    const std::uint64_t rowBytes = StoredRowBytes(stored);
    for (int y = 0; y < dib.Height(); ++y) {
        const std::uint64_t from = rowBytes * static_cast<std::uint64_t>(StoredRowOf(stored, y, dib.Height()));
        std::uint8_t* row = dib.Row(y);
        for (int x = 0; x < dib.Width(); ++x) {
            const std::uint64_t at = from + static_cast<std::uint64_t>(x) / 4;
            if (at >= bits.size()) break;
            const unsigned index = (unsigned{bits[at]} >> (6 - 2 * (x % 4))) & 3u;
            row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (index << (x % 2 == 0 ? 4 : 0)));
        }
    }
    return dib.Finish();
}

// ---- 64 bits ----

// 64-bit samples are signed fixed-point numbers of linear light, 1.0 at 8192. Each 8-bit sRGB
// value stands for the samples nearest its own linear value: this table holds those values.
constexpr int kLinearOne = 8192;

std::array<int, 256> LinearOfSrgb() {
    std::array<int, 256> linear{};
    for (std::size_t value = 0; value < linear.size(); ++value) {
        const double srgb = static_cast<double>(value) / 255.0;
        const double light = srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
        linear[value] = static_cast<int>(std::lround(light * kLinearOne));
    }
    return linear;
}

std::uint8_t SrgbOfLinear(int sample) {
    static const std::array<int, 256> linear = LinearOfSrgb();
    const auto above = std::lower_bound(linear.begin(), linear.end(), sample);
    if (above == linear.begin()) return 0;
    if (above == linear.end()) return 255;
    // Ties go to the darker value.
    const auto nearest = sample - *(above - 1) <= *above - sample ? above - 1 : above;
    return static_cast<std::uint8_t>(nearest - linear.begin());
}

std::uint8_t AlphaOf(int sample) {
    const int clamped = std::clamp(sample, 0, kLinearOne);
    return static_cast<std::uint8_t>((clamped * 255 + kLinearOne / 2) / kLinearOne);
}

OwnedDib FromSixtyFourBits(std::span<const std::uint8_t> file, const Stored& stored, const std::string& name) {
    VariantDib dib(stored.width, Height(stored), 32, 0, true, name);
    const std::span<const std::uint8_t> bits = BitsOf(file, stored);
    const std::uint64_t rowBytes = StoredRowBytes(stored);
    for (int y = 0; y < dib.Height(); ++y) {
        const std::uint64_t from = rowBytes * static_cast<std::uint64_t>(StoredRowOf(stored, y, dib.Height()));
        std::uint8_t* pixel = dib.Row(y);
        for (int x = 0; x < dib.Width(); ++x, pixel += 4) {
            const std::uint64_t at = from + 8 * static_cast<std::uint64_t>(x);
            if (at + 8 > bits.size()) break;
            const auto sample = [&](std::size_t channel) {
                return static_cast<std::int16_t>(Read16(bits, static_cast<std::size_t>(at) + 2 * channel));
            };
            // Blue, green, red and alpha, as the 32-bit pixel holds them.
            for (std::size_t channel = 0; channel < 3; ++channel) pixel[channel] = SrgbOfLinear(sample(channel));
            pixel[3] = AlphaOf(sample(3));
        }
    }
    return dib.Finish();
}

// ---- Huffman 1D ----

OwnedDib FromHuffman1D(std::span<const std::uint8_t> file, const Stored& stored, const std::string& name,
                       bool lenient) {
    if (stored.height < 0) throw InputError(name, "is a top-down Huffman 1D bitmap, which the coding does not allow");
    VariantDib dib(stored.width, stored.height, 1, 2, false, name);
    CopyTable(file, stored, dib, 2);
    std::span<const std::uint8_t> code = BitsOf(file, stored);
    if (stored.sizeImage != 0) code = code.first(std::min<std::size_t>(code.size(), stored.sizeImage));
    int row = 0;
    if (DecodeHuffman1D(code, dib, row) == HuffmanResult::Damaged && !lenient) {
        throw InputError(name, "has Huffman 1D bits that are damaged in row " + std::to_string(row) +
                                   " from the bottom (--lenient keeps the rows before)");
    }
    return dib.Finish();
}

// ---- RLE24 ----

// RLE8's coding with a pixel of three bytes: a run is a count and one pixel; an escape (0) is
// followed by 0 (end of line), 1 (end of bitmap), 2 and a move right and up, or a count of
// pixels stored as they are, padded to an even number of bytes. Pixels it skips stay black, and
// pixels past the row's end are dropped.
void DecodeRle24(std::span<const std::uint8_t> code, VariantDib& dib) {
    // x stops at the row's end: what would go past it is dropped.
    int x = 0;
    int y = 0;
    const auto put = [&](std::size_t at) {
        if (x >= dib.Width()) return;
        std::memcpy(dib.Row(y) + 3 * static_cast<std::size_t>(x++), code.data() + at, 3);
    };
    std::size_t at = 0;
    while (at + 2 <= code.size() && y < dib.Height()) {
        const unsigned count = code[at];
        const unsigned second = code[at + 1];
        if (count != 0) {
            if (at + 4 > code.size()) return;
            for (unsigned i = 0; i < count; ++i) put(at + 1);
            at += 4;
            continue;
        }
        at += 2;
        if (second == 0) {
            x = 0;
            ++y;
        } else if (second == 1) {
            return;
        } else if (second == 2) {
            if (at + 2 > code.size()) return;
            x = std::min(x + code[at], dib.Width());
            y += code[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = 3 * std::size_t{second};
            if (at + bytes > code.size()) return;
            for (unsigned i = 0; i < second; ++i) put(at + 3 * std::size_t{i});
            at += bytes + bytes % 2;
        }
    }
}

OwnedDib FromRle24(std::span<const std::uint8_t> file, const Stored& stored, const std::string& name) {
    if (stored.height < 0) throw InputError(name, "is a top-down RLE24 bitmap, which the coding does not allow");
    VariantDib dib(stored.width, stored.height, 24, 0, false, name);
    std::span<const std::uint8_t> code = BitsOf(file, stored);
    if (stored.sizeImage != 0) code = code.first(std::min<std::size_t>(code.size(), stored.sizeImage));
    DecodeRle24(code, dib);
    return dib.Finish();
}

// ---- JPEG and PNG ----

std::span<const std::uint8_t> EmbeddedImage(std::span<const std::uint8_t> file, const Stored& stored) {
    std::span<const std::uint8_t> image = BitsOf(file, stored);
    if (stored.sizeImage != 0) image = image.first(std::min<std::size_t>(image.size(), stored.sizeImage));
    return image;
}

// ---- Short OS/2 2.x headers ----

// The same bitmap behind a 40-byte header: the fields the short header leaves out are 0, and
// the colour table (4-byte entries, as OS/2 2.x has them) and the bits are copied as they stand.
OwnedDib FromShortHeader(std::span<const std::uint8_t> file, const Stored& stored, const std::string& name) {
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderBytes;
    header.biWidth = stored.width;
    header.biHeight = stored.height;
    header.biPlanes = Read16(file, stored.start + 12);
    header.biBitCount = stored.bitCount;
    header.biCompression = stored.compression;
    header.biSizeImage = stored.sizeImage;
    header.biClrUsed = stored.clrUsed;
    const std::uint64_t colours = StoredColours(stored);
    if (colours > 0x3FFF) throw InputError(name, "declares " + std::to_string(colours) + " colours, past 16383");
    const std::uint64_t held = EntriesHeld(stored);
    const std::span<const std::uint8_t> bits = BitsOf(file, stored);
    const std::size_t bitsBytes =
        stored.sizeImage != 0 ? std::min<std::size_t>(stored.sizeImage, bits.size()) : bits.size();

    // A BMP file in memory, read by the DIB module as any other.
    std::vector<std::uint8_t> image(kFileHeaderBytes + kInfoHeaderBytes + 4 * colours, 0);
    const std::uint32_t offBits = static_cast<std::uint32_t>(image.size());
    image[0] = 'B';
    image[1] = 'M';
    for (std::size_t i = 0; i < 4; ++i) image[10 + i] = static_cast<std::uint8_t>(offBits >> (8 * i));
    std::memcpy(image.data() + kFileHeaderBytes, &header, sizeof header);
    for (std::uint64_t i = 0; i < 4 * held; ++i) {
        const std::size_t at = TableStart(stored) + static_cast<std::size_t>(i);
        image[kFileHeaderBytes + kInfoHeaderBytes + i] = at < file.size() ? file[at] : 0;
    }
    image.insert(image.end(), bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(bitsBytes));
    OwnedDib dib(DibReadHeaderFromMemory(image.data(), static_cast<DWORD>(image.size())));
    if (!dib) {
        throw InputError(name, "has an OS/2 2.x header whose sizes are outside the DIB module's limits (" +
                                   std::to_string(stored.width) + " x " + std::to_string(stored.height) +
                                   " pixels at " + std::to_string(stored.bitCount) + " bits)");
    }
    // The module's block holds the header and the colour table (biClrUsed entries once it has
    // read them); the bits follow, zero where the file ends before them.
    BITMAPINFOHEADER read{};
    {
        BlockLock lock(dib.Handle());
        if (lock.Address() == nullptr) throw InputError(name, "not enough memory for its headers");
        std::memcpy(&read, lock.Address(), sizeof read);
    }
    const DWORD headerBytes = read.biSize + 4 * read.biClrUsed;
    const PackedDib grown = GlobalReAlloc(dib.Handle(), headerBytes + read.biSizeImage, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown == 0) throw InputError(name, "not enough memory for its bits");
    static_cast<void>(dib.Take());
    OwnedDib complete(grown);
    BlockLock lock(complete.Handle());
    if (lock.Address() == nullptr) throw InputError(name, "not enough memory for its bits");
    const std::size_t copied = std::min<std::size_t>(read.biSizeImage, image.size() - offBits);
    std::memcpy(static_cast<std::uint8_t*>(lock.Address()) + headerBytes, image.data() + offBits, copied);
    return complete;
}

}  // namespace

bool IsBmpVariant(std::span<const std::uint8_t> head) { return KindOf(ParseHeader(head)) != Kind::None; }

VariantBits BmpVariantBits(std::span<const std::uint8_t> head) {
    const Stored stored = ParseHeader(head);
    const Kind kind = KindOf(stored);
    const bool uncompressed = kind == Kind::TwoBit || kind == Kind::SixtyFourBit ||
                              (kind == Kind::ShortHeader && stored.compression == BI_RGB);
    if (uncompressed) return {BitsStart(stored), StoredRowBytes(stored) * static_cast<std::uint64_t>(Height(stored))};
    const CutShortReading lenient = kind == Kind::Jpeg  ? CutShortReading::Decoded
                                    : kind == Kind::Png ? CutShortReading::Refused
                                                        : CutShortReading::Zeros;
    if (stored.sizeImage != 0) return {BitsStart(stored), stored.sizeImage, true, lenient};
    // No coding here takes more than 16 bytes a pixel (RLE24 4 at worst, Huffman 1D 2, a PNG of
    // 16-bit samples with alpha 8 and its filters), besides what a PNG or JPEG image carries.
    constexpr std::uint64_t kMostBytesPerPixel = 16;
    constexpr std::uint64_t kOtherBytes = std::uint64_t{4} << 20;
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(std::max(stored.width, 0)) * static_cast<std::uint64_t>(Height(stored));
    return {BitsStart(stored), kMostBytesPerPixel * pixels + kOtherBytes, false, lenient};
}

void CheckBmpVariantSize(std::span<const std::uint8_t> head, const std::string& name) {
    const Stored stored = ParseHeader(head);
    switch (KindOf(stored)) {
        case Kind::TwoBit: VariantDib::BlockBytes(stored.width, Height(stored), 4, 4, false, name); break;
        case Kind::SixtyFourBit: VariantDib::BlockBytes(stored.width, Height(stored), 32, 0, true, name); break;
        case Kind::Huffman1D: VariantDib::BlockBytes(stored.width, Height(stored), 1, 2, false, name); break;
        case Kind::Rle24: VariantDib::BlockBytes(stored.width, Height(stored), 24, 0, false, name); break;
        case Kind::ShortHeader:
            VariantDib::BlockBytes(stored.width, Height(stored), stored.bitCount, 0, false, name);
            break;
        case Kind::Jpeg:
        case Kind::Png:
        case Kind::None: break;
    }
}

OwnedDib DibFromBmpVariant(std::span<const std::uint8_t> file, const std::string& name, bool lenient) {
    const Stored stored = ParseHeader(file);
    switch (KindOf(stored)) {
        case Kind::TwoBit: return FromTwoBits(file, stored, name);
        case Kind::SixtyFourBit: return FromSixtyFourBits(file, stored, name);
        case Kind::Huffman1D: return FromHuffman1D(file, stored, name, lenient);
        case Kind::Rle24: return FromRle24(file, stored, name);
        case Kind::Jpeg: return DibFromEmbeddedJpeg(EmbeddedImage(file, stored), name, lenient);
        case Kind::Png: return DibFromEmbeddedPng(EmbeddedImage(file, stored), name);
        case Kind::ShortHeader: return FromShortHeader(file, stored, name);
        case Kind::None: break;
    }
    throw InputError(name, "is not a kind of BMP file that dibtool converts");
}

}  // namespace dibtool
