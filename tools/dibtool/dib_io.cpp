// Reading DIB files into packed DIBs, and the pixels, headers and palettes dibtool takes from them.
#include "dib_io.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "bmp_layout.h"
#include "bmp_variants.h"
#include "memory_reservation.h"
#include "netpbm_files.h"
#include "platform/colour_table.h"
#include "png_files.h"

#include "tool_error.h"

namespace dibtool {
namespace {

// Turns the bytes of a BMP or PNG file into an owned packed DIB, and gives callers the header,
// palette, bitmap and pixel rows from it. A BMP goes through two stages: the DIB module reads the
// header and colour table from the head of the input, then CompleteBits enlarges that block and
// copies the bits in behind them. The stages share DibBitsOffset, which the header read sets, so
// no other header read may come between them. When the module refuses a file, the raw bytes are
// examined again just to word the error.
std::string CompressionName(DWORD compression) {
    switch (compression) {
        case BI_RGB: return "BI_RGB";
        case BI_RLE8: return "BI_RLE8";
        case BI_RLE4: return "BI_RLE4";
        default: return "compression " + std::to_string(compression);
    }
}

constexpr DWORD kBitFields = 3;
constexpr DWORD kJpegCompression = 4;
constexpr DWORD kPngCompression = 5;
constexpr DWORD kAlphaBitFields = 6;

// The length test comes first so that memcmp stays inside short inputs. A signature must not
// contain a zero byte, since the string_view made from a literal ends there.
bool StartsWith(const Bytes& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The formats users most often hand a BMP tool by mistake, by their signatures.
const char* OtherFormat(const Bytes& bytes) {
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n")) return "a PNG file";
    if (StartsWith(bytes, "\xff\xd8\xff")) return "a JPEG file";
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return "a GIF file";
    if (StartsWith(bytes, std::string_view("II*\0", 4)) || StartsWith(bytes, std::string_view("MM\0*", 4))) {
        return "a TIFF file";
    }
    if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
        return "a WebP file";
    }
    if (StartsWith(bytes, "BA")) return "an OS/2 bitmap array ('BA')";
    return nullptr;
}

// An empty input gives the null handle without calling the module. Success also leaves the
// position of the bits in DibBitsOffset, which CompleteBits picks up.
PackedDib ReadHeader(const Bytes& bytes) {
    return bytes.empty() ? PackedDib{0}
                         : DibReadHeaderFromMemory(
                               bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu)));
}

// Where the DIB header starts: behind the file header, or at 0 without one.
std::size_t HeaderStart(const Bytes& bytes) { return StartsWith(bytes, "BM") ? kFileHeaderBytes : 0; }

// The header as stored, a core header widened; nothing when the bytes end inside it.
std::optional<BITMAPINFOHEADER> StoredHeader(const Bytes& bytes) {
    const std::size_t start = HeaderStart(bytes);
    if (bytes.size() < start + 4) return std::nullopt;
    BITMAPINFOHEADER header{};
    header.biSize = Read32(bytes, start);
    if (header.biSize == kCoreHeaderBytes) {
        if (bytes.size() < start + kCoreHeaderBytes) return std::nullopt;
        header.biWidth = Read16(bytes, start + 4);
        header.biHeight = Read16(bytes, start + 6);
        header.biPlanes = Read16(bytes, start + 8);
        header.biBitCount = Read16(bytes, start + 10);
        return header;
    }
    // Returns a header with nothing but biSize filled in when that size is too small or the 40
    // bytes are not all there. Callers must check the length before they trust the other fields,
    // as RefusalReason does.
    if (header.biSize < kInfoHeaderBytes || bytes.size() < start + kInfoHeaderBytes) return header;
    // Copied rather than cast because the header behind a 14-byte file header is not aligned. A
    // longer header keeps its own biSize, say 124, but its extra fields are left out.
    std::memcpy(&header, bytes.data() + start, sizeof header);
    return header;
}

// Whether a DIB header of this size field can start a BMP layout: a core header (the low 16
// bits 12, as the DIB module tells them) or an info header of 40 bytes or more.
bool PlausibleHeaderSize(DWORD size) {
    return LOWORD(size) == kCoreHeaderBytes || (size >= kInfoHeaderBytes && size <= 0xFFFF);
}

// The length of the file header, the DIB header and the colour table, as far as the bytes show
// them: more than bytes.size() while they end before a field that decides it, bytes.size() once
// they show all of it or show that they are no BMP layout the DIB module reads.
std::size_t HeadersLength(const Bytes& bytes) {
    if (bytes.size() < kFileHeaderBytes) return kFileHeaderBytes;
    if (OtherFormat(bytes) != nullptr) return bytes.size();
    const std::size_t start = HeaderStart(bytes);
    if (bytes.size() < start + 4) return start + 4;
    const DWORD size = Read32(bytes, start);
    if (!PlausibleHeaderSize(size)) return bytes.size();
    const bool core = LOWORD(size) == kCoreHeaderBytes;
    const std::size_t fixed = core ? kCoreHeaderBytes : kInfoHeaderBytes;
    if (bytes.size() < start + fixed) return std::max(start + fixed, kFileHeaderBytes);
    const WORD bitCount = Read16(bytes, start + (core ? 10 : 14));
    const DWORD used = core ? 0 : Read32(bytes, start + 32);
    if (HIWORD(used) != 0) return bytes.size();
    const std::uint64_t colours = DibStoredColourCount(bitCount, used);
    const std::size_t masks = core ? 0 : DibMaskBytesBehind(size, bitCount, Read32(bytes, start + 16));
    const std::uint64_t tableEnd = (core ? fixed : size) + masks + (core ? 3 : 4) * colours;
    if (tableEnd > 0xFFFF) return bytes.size();  // past the DIB module's limits: refused as it is
    return std::max<std::size_t>(start + tableEnd, kFileHeaderBytes);
}

// Reads the input's headers into its Head: no more than they take, so that a stream is judged
// by its first bytes and read no further than its headers describe.
void ReadHeaders(Input& input) {
    for (std::size_t wanted = kFileHeaderBytes; input.ReadHead(wanted);) {
        const std::size_t next = HeadersLength(input.Head());
        if (next <= input.Head().size()) return;
        wanted = next;
    }
}

std::string EndsInside(const Bytes& bytes, const char* part) {
    if (bytes.empty()) return "is empty";
    return "ends after " + std::to_string(bytes.size()) + " bytes, inside its " + part;
}

// Why the DIB module refused the headers, as far as the bytes tell.
std::string RefusalReason(const Bytes& bytes) {
    const std::optional<BITMAPINFOHEADER> header = StoredHeader(bytes);
    if (!header) return EndsInside(bytes, "headers");
    if (HeaderStart(bytes) == 0 && !PlausibleHeaderSize(header->biSize)) {
        return "is in an unknown format: neither a BMP file nor a DIB header (nor PNG, netpbm, JPEG, GIF, TIFF "
               "or WebP)";
    }
    if (header->biSize != kCoreHeaderBytes && (header->biSize < kInfoHeaderBytes || header->biSize > 0xFFFF)) {
        return "has a header of " + std::to_string(header->biSize) +
               " bytes, not one of a BMP file (12, 16 to 64, 108 or 124)";
    }
    if (bytes.size() < HeaderStart(bytes) + std::min<DWORD>(header->biSize, 0x10000)) {
        return EndsInside(bytes, "headers");
    }
    if (const std::string reason = UnsupportedReason(*header); !reason.empty()) return reason;
    const DWORD colours = DibStoredColourCount(header->biBitCount, header->biClrUsed);
    const std::size_t entry = header->biSize == kCoreHeaderBytes ? 3 : 4;
    if (header->biSize != kCoreHeaderBytes && header->biSize + std::uint64_t{4} * colours > 0xFFFF) {
        return "declares " + std::to_string(colours) + " colours, more than a colour table behind its " +
               std::to_string(header->biSize) + "-byte header holds (" + std::to_string((0xFFFF - header->biSize) / 4) +
               ")";
    }
    const std::size_t masks = DibMaskBytesBehind(header->biSize, header->biBitCount, header->biCompression);
    if (bytes.size() < HeaderStart(bytes) + header->biSize + masks + entry * colours) {
        return EndsInside(bytes, "colour table");
    }
    return OutOfRange(*header);
}

// The bits stand at the offset the reader left in DibBitsOffset. Compressed bits without a stored
// size have no declared length: the input's own end counts. Uncompressed ones have the layout's.
bool BitsSizeUnknown(const BITMAPINFOHEADER& header, const Bytes& head) {
    const std::optional<BITMAPINFOHEADER> stored = StoredHeader(head);
    const DWORD compression = header.biCompression;
    const bool uncompressed = compression == BI_RGB || compression == kBitFields || compression == kAlphaBitFields;
    return !uncompressed && stored && stored->biSizeImage == 0;
}

std::string CutShort(std::size_t missing, std::size_t declared) {
    return "is cut short: " + std::to_string(missing) + " of its " + std::to_string(declared) +
           " bytes of bits are missing (--lenient reads them as zero)";
}

// A file's length tells before anything is read whether it holds the bits its header declares.
void CheckFileHoldsBits(const Input& input, const BITMAPINFOHEADER& header, const std::string& name, bool lenient) {
    const std::optional<std::size_t> length = input.Length();
    if (!length || lenient || BitsSizeUnknown(header, input.Head())) return;
    const std::size_t offset = DibBitsOffset;
    const std::size_t available = offset < *length ? *length - offset : 0;
    const std::size_t declared = header.biSizeImage;
    if (available < declared) throw InputError(name, CutShort(declared - available, declared));
}

// A stream may go on this far behind the bits (an embedded colour profile, padding); one that
// goes on further is not the BMP file its headers describe.
constexpr std::size_t kStreamSlackBytes = std::size_t{1} << 20;

// A BMP variant's file may take this much: a DIB's bits, and its headers.
constexpr std::uint64_t kMostVariantBytes = std::uint64_t{1} << 31;

// Grows the header-only block to hold the bits and reads them from the input. Bits the input
// does not hold are an error unless `lenient`, when they stay zero.
OwnedDib CompleteBits(OwnedDib dib, Input& input, const std::string& name, bool lenient) {
    const std::size_t offset = DibBitsOffset;
    const BITMAPINFOHEADER header = HeaderOf(dib.Handle());
    const std::size_t declared = header.biSizeImage;
    // The bits go behind the header and colour table, as many as the header says: without the
    // block's size they would go over the header, without the header they would be left out.
    const DWORD headerBytes = GlobalSize(dib.Handle());
    if (headerBytes == 0 || header.biSize == 0) {
        throw InputError(name, "cannot read its bits: the platform could not read the block of its header");
    }
    const PackedDib grown =
        GlobalReAlloc(dib.Handle(), headerBytes + header.biSizeImage, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown == 0) throw InputError(name, "not enough memory for its bits");
    static_cast<void>(dib.Take());
    OwnedDib complete(grown);
    BlockLock lock(complete.Handle());
    if (lock.Address() == nullptr) throw InputError(name, "not enough memory for its bits");
    const std::size_t got = input.ReadAt(offset, declared, static_cast<BYTE*>(lock.Address()) + headerBytes);
    if (got < declared && !lenient && !BitsSizeUnknown(header, input.Head())) {
        throw InputError(name, CutShort(declared - got, declared));
    }
    const std::size_t described = input.Consumed();
    if (!input.EndsWithin(kStreamSlackBytes)) {
        throw InputError(name, "goes on past the " + std::to_string(described) +
                                   " bytes its headers describe (a stream may end at most 1 MiB behind its bits)");
    }
    return complete;
}

// Whether the input is a BMP variant (bmp_variants.h), reading as much of its header as that
// takes.
bool IsVariantInput(Input& input) {
    const std::size_t start = HeaderStart(input.Head());
    if (input.Head().size() < start + 4) return false;
    // Only an OS/2 2.x header shorter than 40 bytes needs more than ReadHeaders read: a stream in
    // an unknown format is not read on.
    const DWORD size = Read32(input.Head(), start);
    if (size < kShortestOs2HeaderBytes || size > 0xFFFF) return false;
    input.ReadHead(start + std::min<std::size_t>(size, kInfoHeaderBytes));
    return IsBmpVariant(input.Head());
}

// Reads the input from its start, up to `most` bytes, into a buffer held against the ceiling.
Bytes ReadFromStart(Input& input, std::uint64_t most, const std::string& name,
                    std::optional<MemoryReservation>& reservation) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(most, input.Length().value_or(most)));
    Bytes bytes;
    // A stream's length is found by reading it: its buffer grows as it goes.
    for (std::size_t capacity = std::min(wanted, kStreamSlackBytes);; capacity = std::min(wanted, 2 * capacity)) {
        reservation.reset();
        reservation.emplace(capacity, name, "for the file");
        const std::size_t had = bytes.size();
        bytes.resize(capacity);
        const std::size_t got = input.ReadAt(had, capacity - had, bytes.data() + had);
        bytes.resize(had + got);
        if (had + got < capacity || capacity == wanted) return bytes;
    }
}

// Why a variant whose input ends after `length` bytes, inside its bits, is refused.
std::string VariantCutShort(const VariantBits& bits, std::uint64_t length) {
    const std::uint64_t held = length > bits.start ? length - bits.start : 0;
    const auto missing = static_cast<std::size_t>(bits.length - held);
    switch (bits.lenient) {
        case CutShortReading::Zeros: break;
        case CutShortReading::Decoded:
            return "is cut short: " + std::to_string(missing) + " of the " + std::to_string(bits.length) +
                   " bytes of its JPEG image are missing (--lenient decodes what there is)";
        case CutShortReading::Refused:
            return "is cut short: " + std::to_string(missing) + " of the " + std::to_string(bits.length) +
                   " bytes of its PNG image are missing";
    }
    return CutShort(missing, static_cast<std::size_t>(bits.length));
}

// Bits of a variant are converted with its headers: the input is read whole, as far as its
// headers describe (or to its end, when they do not tell, up to the most its bits may take), and
// then converted.
OwnedDib VariantFromInput(Input& input, const std::string& name, bool lenient) {
    CheckBmpVariantSize(input.Head(), name);
    const VariantBits bits = BmpVariantBits(input.Head());
    const std::uint64_t declared = bits.start + bits.length;
    if (bits.known && !lenient && input.Length() && *input.Length() < declared) {
        throw InputError(name, VariantCutShort(bits, *input.Length()));
    }
    std::optional<MemoryReservation> reservation;
    const Bytes file = ReadFromStart(input, std::min(declared, kMostVariantBytes), name, reservation);
    if (bits.known && !lenient && file.size() < declared) throw InputError(name, VariantCutShort(bits, file.size()));
    if (!input.EndsWithin(kStreamSlackBytes)) {
        throw InputError(name, "goes on past the " + std::to_string(input.Consumed()) +
                                   " bytes its headers describe (a stream may end at most 1 MiB behind its bits)");
    }
    return DibFromBmpVariant(file, name, lenient);
}

// Rows per capture: a band small enough to stay in the cache between capture and use, rather
// than a second copy of the whole image.
constexpr int kBandRows = 32;

}  // namespace

std::string UnsupportedReason(const BITMAPINFOHEADER& header) {
    switch (header.biCompression) {
        case BI_RGB: break;
        case BI_RLE8:
        case BI_RLE4:
            if (header.biHeight < 0) return "run-length bitmaps cannot be stored top-down (negative height)";
            break;
        case kBitFields:
        case kAlphaBitFields:
            // OS/2 gave the same number to its 1-bit Huffman coding, and the next to RLE24.
            if (header.biCompression == kBitFields && header.biBitCount == 1) {
                return "OS/2 Huffman-coded bitmaps are not supported";
            }
            if (header.biBitCount != 16 && header.biBitCount != 32) {
                return "bit fields at " + std::to_string(header.biBitCount) + " bits are not supported (16 and 32 are)";
            }
            break;
        case kJpegCompression:
            if (header.biBitCount == 24) return "OS/2 RLE24 bitmaps are not supported";
            return "BMP files holding a JPEG image (BI_JPEG) are not supported";
        case kPngCompression: return "BMP files holding a PNG image (BI_PNG) are not supported";
        default: return "compression " + std::to_string(header.biCompression) + " is not supported";
    }
    switch (header.biBitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default:
            return std::to_string(header.biBitCount) +
                   "-bit bitmaps are not supported (1, 4, 8, 16, 24 and 32 bits are)";
    }
    if ((header.biCompression == BI_RLE8 && header.biBitCount != 8) ||
        (header.biCompression == BI_RLE4 && header.biBitCount != 4)) {
        return CompressionName(header.biCompression) + " at " + std::to_string(header.biBitCount) +
               " bits is not supported (BI_RLE8 is 8-bit, BI_RLE4 4-bit)";
    }
    return {};
}

std::string OutOfRange(const BITMAPINFOHEADER& header) {
    return "a header outside the DIB module's limits (" + std::to_string(header.biWidth) + " x " +
           std::to_string(header.biHeight) + " pixels at " + std::to_string(header.biBitCount) +
           " bits; it reads 1 to 32767 pixels a side and less than 2 GB of bits)";
}

namespace {

// The header-only block of a BMP file the DIB module reads, or the whole DIB of a variant.
OwnedDib ReadDib(Input& input, const std::string& name, bool lenient, bool& complete) {
    ReadHeaders(input);
    if (const char* format = OtherFormat(input.Head()))
        throw InputError(name, std::string("is ") + format + ", not a BMP file");
    complete = IsVariantInput(input);
    if (complete) return VariantFromInput(input, name, lenient);
    const Bytes& head = input.Head();
    OwnedDib dib(ReadHeader(head));
    if (!dib && lenient) {
        // A colour table cut short: read on as if the file went on in zeros.
        Bytes padded(head);
        padded.resize(head.size() + kHeadBytes, 0);
        dib = OwnedDib(ReadHeader(padded));
    }
    if (!dib) throw InputError(name, RefusalReason(head));
    CheckFileHoldsBits(input, HeaderOf(dib.Handle()), name, lenient);
    return dib;
}

}  // namespace

OwnedDib DibHeaderFromInput(Input& input, const std::string& file, bool lenient) {
    bool complete = false;
    return ReadDib(input, InputName(file), lenient, complete);
}

OwnedDib DibFromInput(Input& input, const std::string& file, bool lenient) {
    bool complete = false;
    OwnedDib dib = ReadDib(input, InputName(file), lenient, complete);
    return complete ? std::move(dib) : CompleteBits(std::move(dib), input, InputName(file), lenient);
}

OwnedDib LoadDib(const std::string& file, bool lenient) {
    Input input(file, kHeadBytes);
    return DibFromInput(input, file, lenient);
}

OwnedDib LoadPicture(const std::string& file, bool lenient, bool* alphaMeant, PngRowSink* sink) {
    Input input(file, kHeadBytes);
    input.ReadHead(kPngSignatureBytes);
    if (alphaMeant != nullptr) *alphaMeant = IsPng(input.Head()) || IsNetpbm(input.Head());
    if (IsPng(input.Head())) return DibFromPng(input, InputName(file), lenient, sink);
    if (IsNetpbm(input.Head())) return DibFromNetpbm(input, InputName(file), lenient);
    return DibFromInput(input, file, lenient);
}

// Returns a copy, which stays valid after the block is unlocked or freed. A block that cannot be
// locked gives all zeros.
BITMAPINFOHEADER HeaderOf(PackedDib dib) {
    BITMAPINFOHEADER header{};
    BlockLock lock(dib);
    if (lock.Address() != nullptr) std::memcpy(&header, lock.Address(), sizeof header);
    return header;
}

// Rounds a row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, 4 units, 16 bytes. The
// 64-bit arithmetic keeps large sides from overflowing; the width must not be negative.
std::uint64_t RowLength(std::int64_t width, unsigned bitCount) {
    return (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
}

std::string BitsOutOfRange(std::int64_t width, std::int64_t height, unsigned bitCount) {
    // The header and a colour table of up to 256 entries stand in the block with the bits.
    constexpr std::uint64_t kMostBits = 0x7FFFFFFFu - 40u - 1024u;
    // For example, 30000 x 30000 pixels take 900,000,000 bytes at 8 bits and pass, but
    // 2,700,000,000 at 24 bits and are refused.
    const std::uint64_t bits = RowLength(width, bitCount) * static_cast<std::uint64_t>(height);
    if (bits <= kMostBits) return {};
    return std::to_string(width) + " x " + std::to_string(height) + " pixels at " + std::to_string(bitCount) +
           " bits take " + std::to_string(bits) + " bytes, past the 2 GB a DIB may hold";
}

// An empty result covers both a block that cannot be locked and a DIB for which no palette was
// made, so callers test for it.
OwnedPalette PaletteOf(PackedDib dib) {
    BlockLock lock(dib);
    if (lock.Address() == nullptr) return OwnedPalette{};
    return OwnedPalette(DibMakePalette(lock.Header()));
}

OwnedBitmap DecodeToBitmap(PackedDib dib, const std::string& file, HPALETTE palette, UINT usage) {
    OwnedBitmap bitmap(DibToBitmap(dib, palette, usage));
    if (!bitmap) {
        // The module decides what can be decoded; the header is consulted only afterwards, to
        // explain a refusal.
        const BITMAPINFOHEADER header = HeaderOf(dib);
        const std::string reason = UnsupportedReason(header);
        throw InputError(InputName(file), !reason.empty() ? reason
                                                          : "cannot decode " + std::to_string(header.biBitCount) +
                                                                "-bit " + CompressionName(header.biCompression) +
                                                                " pixels (the DIB module refused them)");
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
        if (GetDIBits(dc.Handle(), bitmap, first, static_cast<UINT>(lines), band.data(), &info, DIB_RGB_COLORS) !=
            lines) {
            throw InputError(file, "cannot read the decoded pixels back");
        }
        for (int i = lines; i-- > 0;) {
            if (!row(band.data() + static_cast<std::size_t>(i) * stride)) return false;
        }
    }
    return true;
}

}  // namespace dibtool
