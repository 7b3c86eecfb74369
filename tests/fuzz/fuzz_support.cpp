// Helpers the fuzz targets share.
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dib/dib.h"
#include "support/dib_rows.h"

using platform::testing::HandleKind;

namespace fuzz {
namespace {

// Turns raw fuzz input into things the DIB and GDI calls accept, and checks what comes back.
// DibArgumentsFrom repairs a header and splits an input into header, table and bits, and
// DrawParametersOf takes drawing arguments from the same header. For run-length tests,
// IndexedImageOf makes the pixels, CaptureAndDecode sends them through a capture and back, and
// SamePixels compares the two bitmaps. Bitmaps, blocks and palettes handed to a target are its own
// to give to the Discard functions before its LeakCheck goes out of scope. A broken expectation
// ends in abort, which the fuzzer records as a finding.
constexpr DWORD kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxHeaderBytes = 128;
constexpr std::size_t kMaxTableBytes = 256 * sizeof(RGBQUAD);
// The GDI refuses extents far below this; within it the layout arithmetic below is exact.
constexpr std::uint64_t kMaxLayoutExtent = 1u << 20;
// The block, its copy read back and the reader's growing block fit the targets' memory ceiling.
constexpr DWORD kMaxRoundTripBytes = 1u << 18;

// Colour-table entries the GDI reads for a header: biClrUsed within 1 << biBitCount, else all
// of them, for up to 8 bits.
std::size_t TableEntries(const BITMAPINFOHEADER& header) {
    // Returning first for more than 8 bits keeps the shift at 8 or less, so the result never
    // passes 256. With 4 bits, biClrUsed 5 gives 5, while 0 or 20 gives 16.
    if (header.biBitCount > 8) return 0;
    const std::size_t possible = std::size_t{1} << header.biBitCount;
    return header.biClrUsed == 0 || header.biClrUsed > possible ? possible : header.biClrUsed;
}

// Bytes of bit-field masks the GDI reads behind a header too short to hold them.
std::size_t MaskBytes(const BITMAPINFOHEADER& header) {
    // Only 16 and 32 bits have masks and only up to 8 bits has a table, so MaskBytes and
    // TableEntries are never both nonzero for one header.
    if (header.biBitCount != 16 && header.biBitCount != 32) return 0;
    // Three 4-byte masks end at byte 52 of a longer header and a fourth at byte 56, so a header of
    // at least that size already holds them.
    if (header.biCompression == BI_BITFIELDS) return header.biSize < 52 ? 12 : 0;
    if (header.biCompression == BI_ALPHABITFIELDS) return header.biSize < 56 ? 16 : 0;
    return 0;
}

// Whether the GDI reads the bits by the layout rather than within biSizeImage.
bool ReadByLayout(const BITMAPINFOHEADER& header) {
    const DWORD compression = header.biCompression;
    return compression == BI_RGB || compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
}

// Widening before the negation matters for the lowest LONG: -2147483648 has no positive
// counterpart in 32 bits.
std::uint64_t Magnitude(LONG value) { return static_cast<std::uint64_t>(value < 0 ? -std::int64_t{value} : value); }

// Bytes of the uncompressed rows that the header describes; past every buffer for huge extents.
std::uint64_t LayoutBytes(const BITMAPINFOHEADER& header) {
    const std::uint64_t width = Magnitude(header.biWidth);
    const std::uint64_t height = Magnitude(header.biHeight);
    if (width > kMaxLayoutExtent || height > kMaxLayoutExtent) return UINT64_MAX;
    return std::uint64_t{test_rows::DibRowLength(width, header.biBitCount)} * height;
}

// Byte 0 is the lowest, and the result runs from -128 to 127: byte 1 of 0xF010 is 0xF0, which
// gives -16.
int SignedByte(DWORD value, int byte) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value >> (8 * byte)));
}

// The index must be 0 to 255. Red alone then tells any two entries apart; blue wraps at 256, so
// index 10 gives 10, 245 and 114 (370 - 256).
PALETTEENTRY DistinctColour(int index) {
    return {static_cast<BYTE>(index), static_cast<BYTE>(255 - index), static_cast<BYTE>(index * 37), 0};
}

HPALETTE DistinctPalette(int colours) {
    const std::size_t count = static_cast<std::size_t>(colours);
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    const LOGPALETTE head{0x300, static_cast<WORD>(colours), {}};
    // Copies only the fields before palPalEntry; the loop fills the entries behind them.
    std::memcpy(storage.data(), &head, offsetof(LOGPALETTE, palPalEntry));
    for (int i = 0; i < colours; ++i) {
        const PALETTEENTRY entry = DistinctColour(i);
        std::memcpy(storage.data() + offsetof(LOGPALETTE, palPalEntry) + static_cast<std::size_t>(i) * sizeof entry,
                    &entry, sizeof entry);
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(storage.data()));
}

// The values as an 8-bit uncompressed DIB whose table holds the distinct colours, made a bitmap.
HBITMAP BitmapOfValues(const IndexedImage& image) {
    const std::size_t width = static_cast<std::size_t>(image.width);
    // The image's values are packed without gaps, but DIB rows fill whole 4-byte units: width 5
    // gives a stride of 8, and the three spare bytes stay 0.
    const std::size_t stride = (width + 3) / 4 * 4;
    const BITMAPINFOHEADER header{kInfoHeaderBytes, image.width, image.height, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    std::vector<std::uint8_t> info(kInfoHeaderBytes + kMaxTableBytes);
    std::memcpy(info.data(), &header, sizeof header);
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY colour = DistinctColour(i);
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are copied by
        // name.
        const RGBQUAD quad{colour.peBlue, colour.peGreen, colour.peRed, 0};
        std::memcpy(info.data() + kInfoHeaderBytes + static_cast<std::size_t>(i) * sizeof quad, &quad, sizeof quad);
    }
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(image.height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(image.height); ++row) {
        std::copy_n(image.values.begin() + static_cast<std::ptrdiff_t>(row * width), width,
                    bits.begin() + static_cast<std::ptrdiff_t>(row * stride));
    }
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = CreateDIBitmap(screen, &header, CBM_INIT, bits.data(),
                                          reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// Captures a bitmap as the sizing call and then the capture of a caller would, and makes the
// captured DIB a bitmap again.
HBITMAP CaptureAgain(HBITMAP bitmap, int height, DWORD compression, HDC dc) {
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderBytes;
    header.biPlanes = 1;
    header.biBitCount = compression == BI_RLE4 ? 4 : 8;
    header.biCompression = compression;
    std::vector<std::uint8_t> info(kInfoHeaderBytes + kMaxTableBytes);
    std::memcpy(info.data(), &header, sizeof header);
    auto* asInfo = reinterpret_cast<BITMAPINFO*>(info.data());
    const UINT lines = static_cast<UINT>(height);
    // With no bits buffer this call only fills in the header, including the biSizeImage that sizes
    // the buffer below. If it leaves that 0, the buffer is empty and the function returns 0.
    GetDIBits(dc, bitmap, 0, lines, nullptr, asInfo, DIB_RGB_COLORS);
    std::vector<std::uint8_t> bits(asInfo->bmiHeader.biSizeImage);
    // GetDIBits returns the number of lines it copied, so a partial capture counts as failed too.
    if (bits.empty() || GetDIBits(dc, bitmap, 0, lines, bits.data(), asInfo, DIB_RGB_COLORS) != height) return 0;
    return CreateDIBitmap(dc, &asInfo->bmiHeader, CBM_INIT, bits.data(), asInfo, DIB_RGB_COLORS);
}

// Every pixel of a bitmap, as a 24-bit capture takes it (one call, where a pixel at a time would
// cost most of a run); empty when the capture fails.
std::vector<std::uint8_t> TrueColourPixels(HBITMAP bitmap, const BITMAP& description) {
    BITMAPINFO info{};
    info.bmiHeader = {kInfoHeaderBytes, description.bmWidth, description.bmHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const std::size_t stride = (static_cast<std::size_t>(description.bmWidth) * 3 + 3) / 4 * 4;
    // The buffer starts zeroed, so row padding that a capture leaves untouched compares equal in
    // SamePixels. Width 5 takes 15 bytes of colour in a 16-byte row.
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(description.bmHeight));
    const HDC dc = CreateCompatibleDC(0);
    const int lines =
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(description.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines != description.bmHeight) pixels.clear();
    return pixels;
}

}  // namespace

std::vector<std::uint8_t> BlockBytes(HGLOBAL block) {
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    // A block that cannot be locked gives the same empty result as one without bytes.
    if (bytes == nullptr) return {};
    std::vector<std::uint8_t> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    return copy;
}

LeakCheck::LeakCheck() {
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        handles_[kind] = platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        locks_[kind] = platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
}

// A count that fell aborts just like one that rose. Locals are destroyed in reverse order, so a
// LeakCheck must be declared before the scoped objects that hold handles, or it would count them
// as leaks.
LeakCheck::~LeakCheck() {
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        const std::size_t handles = platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        const std::size_t locks = platform::testing::HeldLocks(static_cast<HandleKind>(kind));
        if (handles != handles_[kind] || locks != locks_[kind]) {
            std::fprintf(stderr, "handle kind %zu: %zu live handles and %zu locks, %zu and %zu before\n", kind, handles,
                         locks, handles_[kind], locks_[kind]);
            std::abort();
        }
    }
}

MemoryFile::MemoryFile(std::span<const std::uint8_t> bytes) : descriptor_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (descriptor_ < 0) std::abort();
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // empty span skips the loop and leaves an empty file.
        const ssize_t step = write(descriptor_, bytes.data() + written, bytes.size() - written);
        if (step <= 0) std::abort();
        written += static_cast<std::size_t>(step);
    }
    // This path names the file only while the descriptor is open, so it must not be used after the
    // MemoryFile is gone.
    path_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

MemoryFile::~MemoryFile() { close(descriptor_); }

ResourceModule::ResourceModule(std::span<const std::uint8_t> bytes)
    : record_{RT_BITMAP, nullptr, 1, nullptr, RES_MOVEABLE, bytes},
      module_{"fuzz", "", 0x030A, 0, 0, true, std::span(&record_, 1), {}} {
    instance_ = platform::CreateInstance(module_);
    if (instance_ == 0) std::abort();
}

ResourceModule::~ResourceModule() { platform::DestroyInstance(instance_); }

void DiscardBitmap(HBITMAP bitmap) {
    if (bitmap != 0 && !DeleteObject(bitmap)) std::abort();
}

void DiscardBlock(HGLOBAL block) {
    // GlobalFree returns 0 on success and the handle itself on failure, the reverse of
    // DeleteObject's result.
    if (block != 0 && GlobalFree(block) != 0) std::abort();
}

void DiscardObject(HGDIOBJ object) {
    if (object != 0 && !DeleteObject(object)) std::abort();
}

void CheckFileRoundTrip(HGLOBAL dib) {
    if (GlobalSize(dib) > kMaxRoundTripBytes) return;
    const MemoryFile written({});
    // A refused write is an accepted outcome; only a block that was written has to read back.
    if (!DibToFile(written.Path(), dib)) return;
    const HGLOBAL read = DibFromFile(written.Path());
    const bool same = read != 0 && BlockBytes(read) == BlockBytes(dib);
    DiscardBlock(read);
    if (!same) {
        std::fprintf(stderr, "a block written by DibToFile reads back otherwise\n");
        std::abort();
    }
}

HPALETTE PaletteOfDib(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr) return 0;
    const HPALETTE palette = DibMakePalette(header);
    GlobalUnlock(dib);
    return palette;
}

std::optional<DibArguments> DibArgumentsFrom(std::span<const std::uint8_t> input) {
    // An input that starts with BM but is too short for both headers is not skipped ahead; its
    // first 40 bytes are taken as the info header.
    if (input.size() >= sizeof(BITMAPFILEHEADER) + kInfoHeaderBytes && input[0] == 'B' && input[1] == 'M') {
        input = input.subspan(sizeof(BITMAPFILEHEADER));
    }
    if (input.size() < kInfoHeaderBytes) return std::nullopt;
    BITMAPINFOHEADER header;
    std::memcpy(&header, input.data(), sizeof header);
    // Maps an oversized biSize into 40 to 128: 200 % 89 is 22, which gives 62. Smaller values,
    // even below 40, stay as they are.
    if (header.biSize > kMaxHeaderBytes) header.biSize = kInfoHeaderBytes + header.biSize % (kMaxHeaderBytes - 39);
    const std::size_t headerBytes = std::max(header.biSize, kInfoHeaderBytes);
    // With a 40-byte header, 4 bits and biClrUsed 0 this is 40 + 64 = 104 bytes. An input of 90
    // bytes gives all 90, the rest of the table stays zero and no bits remain.
    const std::size_t described = std::min(input.size(), headerBytes + MaskBytes(header) + 4 * TableEntries(header));

    DibArguments out;
    out.info.assign(headerBytes + kMaxTableBytes, 0);
    std::copy_n(input.begin(), described, out.info.begin());
    // The bits are a view into the caller's input, which must outlive the result; info is a copy.
    out.bits = input.subspan(described);
    header.biSizeImage = static_cast<DWORD>(std::min<std::size_t>(header.biSizeImage, out.bits.size()));
    // Must follow the copy above, which brought in the input's original biSize and biSizeImage.
    std::memcpy(out.info.data(), &header, sizeof header);
    if (ReadByLayout(header) && LayoutBytes(header) > out.bits.size()) return std::nullopt;
    return out;
}

DrawParameters DrawParametersOf(const BITMAPINFOHEADER& header) {
    // A value of 0x18180000 draws at 0, 0 with width and height 24. Extents can come out negative
    // or zero.
    const DWORD destination = static_cast<DWORD>(header.biXPelsPerMeter);
    const DWORD source = static_cast<DWORD>(header.biYPelsPerMeter);
    const DWORD truthTable = (header.biClrImportant >> 8) & 0xFFu;
    return {SignedByte(destination, 0),
            SignedByte(destination, 1),
            SignedByte(destination, 2),
            SignedByte(destination, 3),
            SignedByte(source, 0),
            SignedByte(source, 1),
            SignedByte(source, 2),
            SignedByte(source, 3),
            static_cast<UINT>(header.biClrImportant & 3u),
            truthTable != 0 ? truthTable << 16 : SRCCOPY};
}

DrawTarget::DrawTarget(int width, int height) : dc_(CreateCompatibleDC(0)) {
    const HDC screen = GetDC(0);
    // Made from the screen because a new memory context holds a monochrome bitmap, and a bitmap
    // compatible with that would be monochrome too.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(0, screen);
    if (dc_ == 0 || bitmap_ == 0) std::abort();
    previous_ = SelectObject(dc_, bitmap_);
}

DrawTarget::~DrawTarget() {
    // The bitmap has to leave the context before it can be deleted.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

IndexedImage IndexedImageOf(int colours, int width, int height, std::span<const std::uint8_t> values) {
    IndexedImage image{colours, width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))};
    const std::size_t given = std::min(values.size(), image.values.size());
    // The remainder keeps each value within the colours, which must not be 0: with 16 colours, 37
    // becomes 5.
    for (std::size_t i = 0; i < given; ++i) image.values[i] = static_cast<std::uint8_t>(values[i] % colours);
    return image;
}

RleRoundTrip CaptureAndDecode(const IndexedImage& image, DWORD compression) {
    RleRoundTrip trip;
    trip.captured = BitmapOfValues(image);
    const HPALETTE palette = DistinctPalette(image.colours);
    const HDC screen = GetDC(0);
    const HPALETTE previous = SelectPalette(screen, palette, FALSE);
    if (trip.captured != 0 && previous != 0) {
        trip.decoded = CaptureAgain(trip.captured, image.height, compression, screen);
    }
    // The old palette goes back before the new one is deleted, so no context still uses it. Both
    // bitmaps in the result belong to the caller, even when only the first was made.
    if (previous != 0) SelectPalette(screen, previous, FALSE);
    ReleaseDC(0, screen);
    DiscardObject(palette);
    return trip;
}

bool SamePixels(HBITMAP first, HBITMAP second) {
    BITMAP a{};
    BITMAP b{};
    if (GetObject(first, sizeof a, &a) != sizeof a || GetObject(second, sizeof b, &b) != sizeof b) return false;
    if (a.bmWidth != b.bmWidth || a.bmHeight != b.bmHeight) return false;
    const std::vector<std::uint8_t> pixels = TrueColourPixels(first, a);
    // An empty first capture is ruled out, so two failed captures never count as equal.
    return !pixels.empty() && pixels == TrueColourPixels(second, b);
}

}  // namespace fuzz
