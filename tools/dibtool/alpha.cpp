// Alpha in dibtool: the alpha a 16- or 32-bit DIB carries in its bits, the V5 BMP that keeps it,
// and what becomes of it when the output cannot hold it (dropped, or composited over a colour).
#include "alpha.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>

#include "bmp_layout.h"
#include "dib_io.h"
#include "platform/colour_table.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Takes the alpha out of a 16- or 32-bit packed DIB and puts it back or blends it away. SplitAlpha
// finds the pixel masks with MasksOf and has SplitRow part each row into 24-bit colours and one
// alpha byte per pixel. AlphaDibFrom joins a bitmap and such a plane into a 32-bit V5 DIB, while
// CompositeOver mixes the colours with a background in place. Colours are stored bottom-up and the
// alpha plane top-down, so each loop that pairs them flips the row index. A plane that is opaque
// throughout keeps no values, so Opaque() is asked before Row().
constexpr DWORD kBitFields = 3;
constexpr DWORD kAlphaBitFields = 6;
// Where the fields past the first 40 bytes stand in a V4 or V5 header.
constexpr std::size_t kMasksAt = 40;            // red, green, blue, then (from 56-byte headers) alpha
constexpr std::size_t kColourSpaceAt = 56;      // then the end points and gammas, 48 bytes
constexpr std::size_t kIntentAt = 108;          // V5: rendering intent, profile offset and size
constexpr DWORD kSrgbColourSpace = 0x73524742;  // 'sRGB'
constexpr DWORD kIntentImages = 4;              // perceptual

struct Masks {
    // A mask of 0 means that the pixels have no such channel.
    DWORD red = 0, green = 0, blue = 0, alpha = 0;
};

// The pixel masks of a 16- or 32-bit DIB, as its header or the masks behind it give them, or as
// BI_RGB implies them.
std::optional<Masks> MasksOf(const BITMAPINFOHEADER* header) {
    const auto* bytes = reinterpret_cast<const BYTE*>(header);
    if (header->biBitCount != 16 && header->biBitCount != 32) return std::nullopt;
    if (header->biCompression == BI_RGB) {
        if (header->biBitCount == 16) return Masks{0x7C00, 0x03E0, 0x001F, 0};
        // Under BI_RGB the top byte counts as alpha only with a header of V5 size or more; with a
        // shorter one the alpha mask is 0.
        return Masks{0xFF0000, 0xFF00, 0xFF, header->biSize >= kV5HeaderBytes ? 0xFF000000u : 0u};
    }
    if (header->biCompression != kBitFields && header->biCompression != kAlphaBitFields) return std::nullopt;
    const std::size_t behind = DibMaskBytesBehind(header->biSize, header->biBitCount, header->biCompression);
    // Masks that follow the header start at its end, biSize; otherwise they are fields of the
    // header itself, at offset 40.
    const std::size_t at = behind != 0 ? header->biSize : kMasksAt;
    Masks masks{DwordAt(bytes, at), DwordAt(bytes, at + 4), DwordAt(bytes, at + 8), 0};
    // A fourth mask is read only where there is room for one: 16 bytes of masks behind the header,
    // or a header of at least 40 + 16 = 56 bytes. A 52-byte header ends after blue, and reading on
    // would take bytes that belong to what follows.
    if (behind == 16 || (behind == 0 && header->biSize >= kMasksAt + 16)) masks.alpha = DwordAt(bytes, at + 12);
    // A 16-bit pixel has no upper half. Mask bits left there would add to the bit count in Channel
    // and so scale the channel too dark.
    if (header->biBitCount == 16) {
        masks.red &= 0xFFFF, masks.green &= 0xFFFF, masks.blue &= 0xFFFF, masks.alpha &= 0xFFFF;
    }
    return masks;
}

// One channel of a masked pixel, scaled to 8 bits.
class Channel {
public:
    // Mask 0x03E0 gives a shift of 5 and 5 bits.
    explicit Channel(DWORD mask)
        : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), bits_(std::popcount(mask)) {}
    BYTE Of(DWORD pixel) const {
        // An absent channel reads as 0; going on would divide by a largest value of 0.
        if (bits_ == 0) return 0;
        const std::uint64_t value = (pixel & mask_) >> shift_;
        if (bits_ == 8) return static_cast<BYTE>(value);
        // Scales to the nearest of 0..255, so that the largest value becomes 255. With 5 bits,
        // largest is 31 and 16 becomes (16 * 255 + 15) / 31 = 132. The 64 bits are needed for wide
        // masks: with 32 bits set, both the shift and the product would overflow a DWORD.
        const std::uint64_t largest = (std::uint64_t{1} << bits_) - 1;
        return static_cast<BYTE>((value * 255 + largest / 2) / largest);
    }

private:
    DWORD mask_;
    int shift_;
    int bits_;
};

// True when the bytes in memory are blue, green, red and a fourth, so that SplitRow can copy them
// without masking. An alpha mask of 0 qualifies too, and the fourth byte is then still copied to
// the alpha plane.
bool IsStandardLayout(const Masks& masks, WORD bitCount) {
    return bitCount == 32 && masks.red == 0xFF0000 && masks.green == 0xFF00 && masks.blue == 0xFF &&
           (masks.alpha == 0xFF000000 || masks.alpha == 0);
}

// Colours of one row into a 24-bit row, alpha into `alpha`.
void SplitRow(const BYTE* source, int width, WORD bitCount, const Masks& masks, BYTE* bgr, BYTE* alpha) {
    if (IsStandardLayout(masks, bitCount)) {
        for (int x = 0; x < width; ++x, source += 4, bgr += 3) {
            bgr[0] = source[0], bgr[1] = source[1], bgr[2] = source[2];
            alpha[x] = source[3];
        }
        return;
    }
    const Channel red(masks.red), green(masks.green), blue(masks.blue), opacity(masks.alpha);
    const int bytes = bitCount / 8;
    for (int x = 0; x < width; ++x, source += bytes, bgr += 3) {
        // Put together byte by byte, low byte first, so the result depends on neither the
        // alignment of the row nor the byte order of the machine.
        DWORD pixel = source[0] | (DWORD{source[1]} << 8);
        if (bytes == 4) pixel |= (DWORD{source[2]} << 16) | (DWORD{source[3]} << 24);
        bgr[0] = blue.Of(pixel), bgr[1] = green.Of(pixel), bgr[2] = red.Of(pixel);
        alpha[x] = opacity.Of(pixel);
    }
}

// A bottom-up 24-bit BI_RGB DIB of the size, its bits unset; 0 when memory runs out.
PackedDib AllocateColours(LONG width, LONG height, const BITMAPINFOHEADER& like) {
    const std::uint64_t stride = RowLength(width, 24);
    const std::uint64_t image = stride * static_cast<std::uint64_t>(height);
    // Checked in 64 bits before the size is narrowed to a DWORD for GlobalAlloc.
    if (image + sizeof(BITMAPINFOHEADER) > 0x7FFFFFFF) return 0;
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + image));
    auto* header = dib != 0 ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    // The block may have been allocated and yet not lock; it is freed here because the caller only
    // gets 0.
    if (header == nullptr) {
        if (dib != 0) GlobalFree(dib);
        return 0;
    }
    *header = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, static_cast<DWORD>(image), like.biXPelsPerMeter,
        like.biYPelsPerMeter,     0,     0};
    // Handed over unlocked; the caller owns the block and locks it again to fill in the bits.
    GlobalUnlock(dib);
    return dib;
}

// A weighted mean, rounded to the nearest: 200 at alpha 128 over 0 gives (25600 + 127) / 255 =
// 100. Alpha 255 gives back the colour exactly, and alpha 0 the background.
BYTE Blend(BYTE colour, BYTE alpha, BYTE background) {
    return static_cast<BYTE>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace

// Tries the names first, then three or six hex digits with or without a leading '#'. Case does not
// matter, and anything else, the empty text included, gives nothing.
std::optional<Rgb> ParseColour(const std::string& text) {
    static constexpr struct {
        const char* name;
        Rgb colour;
    } kNames[] = {{"black", {0, 0, 0}},  {"white", {255, 255, 255}}, {"red", {255, 0, 0}},     {"green", {0, 128, 0}},
                  {"blue", {0, 0, 255}}, {"grey", {128, 128, 128}},  {"gray", {128, 128, 128}}};
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& named : kNames) {
        if (lower == named.name) return named.colour;
    }
    const std::string digits = lower.starts_with('#') ? lower.substr(1) : lower;
    // This check also keeps std::stoul from throwing: what passes is all hex digits and at most 24
    // bits long.
    if ((digits.size() != 6 && digits.size() != 3) ||
        digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return std::nullopt;
    }
    const auto value = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
    if (digits.size() == 3) {
        // Times 17 doubles the digit, 0xF to 0xFF, so #f80 is 255, 136, 0.
        const auto nibble = [&](int shift) { return static_cast<std::uint8_t>(((value >> shift) & 0xF) * 17); };
        return Rgb{nibble(8), nibble(4), nibble(0)};
    }
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

// The names here repeat the table in ParseColour and must follow it when it changes; "gray" is
// accepted there but not listed.
std::string BackgroundRefusal(const std::string& command, const std::string& value) {
    return command + ": --background takes #rrggbb, #rgb or black, white, grey, red, green or blue, not '" + value +
           "'";
}

// `header` must have room for kV5HeaderBytes. The height is taken as positive, so the rows that
// follow are bottom-up.
void FillV5Header(BYTE* header, LONG width, LONG height, LONG xPelsPerMeter, LONG yPelsPerMeter) {
    // Fields not set below, such as the end points, gammas and profile, stay 0.
    std::memset(header, 0, kV5HeaderBytes);
    const DWORD image = static_cast<DWORD>(RowLength(width, 32) * static_cast<std::uint64_t>(height));
    const BITMAPINFOHEADER info{kV5HeaderBytes, width,         height,        1, 32, kBitFields,
                                image,          xPelsPerMeter, yPelsPerMeter, 0, 0};
    std::memcpy(header, &info, sizeof info);
    // With these masks the bytes of a pixel are blue, green, red, alpha, the order AlphaDibFrom
    // writes.
    PutDword(header, kMasksAt, 0x00FF0000);
    PutDword(header, kMasksAt + 4, 0x0000FF00);
    PutDword(header, kMasksAt + 8, 0x000000FF);
    PutDword(header, kMasksAt + 12, 0xFF000000);
    PutDword(header, kColourSpaceAt, kSrgbColourSpace);
    PutDword(header, kIntentAt, kIntentImages);
}

// At 32 bits the header is a V5 one and `table` is ignored. At other depths the colour table
// follows a 40-byte header, so `block` needs 40 + 4 * entries bytes: 1064 for 256 colours.
void FillPictureHeader(BYTE* block, LONG width, LONG height, WORD bits, const std::vector<RGBQUAD>& table,
                       LONG xPelsPerMeter, LONG yPelsPerMeter) {
    if (bits == 32) {
        FillV5Header(block, width, height, xPelsPerMeter, yPelsPerMeter);
        return;
    }
    const DWORD image = static_cast<DWORD>(RowLength(width, bits) * static_cast<std::uint64_t>(height));
    const BITMAPINFOHEADER info{
        sizeof(BITMAPINFOHEADER),         width, height, 1, bits, BI_RGB, image, xPelsPerMeter, yPelsPerMeter,
        static_cast<DWORD>(table.size()), 0};
    std::memcpy(block, &info, sizeof info);
    if (!table.empty()) std::memcpy(block + sizeof info, table.data(), sizeof(RGBQUAD) * table.size());
}

// Goes by the masks alone and does not look at the pixels, so true does not mean that any pixel is
// translucent. A DIB that cannot be locked, or whose masks are not found, counts as having no
// alpha.
bool CarriesAlpha(PackedDib dib) {
    const BlockLock lock(dib);
    const BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) return false;
    const std::optional<Masks> masks = MasksOf(header);
    return masks && masks->alpha != 0;
}

SplitPicture SplitAlpha(PackedDib dib, const std::string& name, bool zeroIsOpaque) {
    const BlockLock lock(dib);
    const BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) throw InputError(name, "not enough memory for its bits");
    const std::optional<Masks> masks = MasksOf(header);
    if (!masks) throw InputError(name, "its bit-field masks are not in its header");
    const LONG width = header->biWidth;
    // A negative height marks a top-down DIB; the sizes below need the plain number of rows.
    const LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const std::size_t stride = RowLength(width, header->biBitCount);
    // The loop below relies on this to stay inside the bits. A 10 x 10 picture at 32 bits needs
    // 400 bytes, and a biSizeImage of 0 is refused as too few.
    if (std::uint64_t{header->biSizeImage} < std::uint64_t{stride} * static_cast<std::uint64_t>(height)) {
        throw InputError(name, "holds fewer bits than its size needs");
    }
    SplitPicture split{OwnedDib(AllocateColours(width, height, *header)), {}};
    if (!split.colours) throw InputError(name, "not enough memory for its colours");
    AlphaPlane& alpha = split.alpha;
    alpha.width = width;
    alpha.height = height;
    // Made before the values are allocated and kept in the plane beside them.
    alpha.reservation = std::make_shared<const MemoryReservation>(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height), name, "for its alpha");
    alpha.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    const BlockLock target(split.colours.Handle());
    if (target.Address() == nullptr) throw InputError(name, "not enough memory for its colours");
    // The bits come after the header, any masks behind it and the colour table, which even a 16-
    // or 32-bit DIB may have. A 40-byte header with 12 bytes of masks and no table puts them at
    // 52.
    const auto* bits = reinterpret_cast<const BYTE*>(header) + header->biSize +
                       DibMaskBytesBehind(header->biSize, header->biBitCount, header->biCompression) +
                       4 * header->biClrUsed;
    auto* colours = static_cast<BYTE*>(target.Address()) + sizeof(BITMAPINFOHEADER);
    const std::size_t colourStride = RowLength(width, 24);
    const bool topDown = header->biHeight < 0;
    for (LONG y = 0; y < height; ++y) {  // y counts from the top
        // With 4 rows, y = 0 reads stored row 3 of a bottom-up DIB or row 0 of a top-down one;
        // either way the colours go to row 3 and the alpha to row 0.
        const LONG stored = topDown ? y : height - 1 - y;
        SplitRow(bits + static_cast<std::size_t>(stored) * stride, width, header->biBitCount, *masks,
                 colours + static_cast<std::size_t>(height - 1 - y) * colourStride,
                 alpha.values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    // With `zeroIsOpaque`, alpha of 0 everywhere is taken as a byte nobody filled in, not as an
    // invisible picture. A single other value keeps the whole plane as it is.
    const bool allZero =
        zeroIsOpaque && std::all_of(alpha.values.begin(), alpha.values.end(), [](BYTE a) { return a == 0; });
    const bool allOpaque = std::all_of(alpha.values.begin(), alpha.values.end(), [](BYTE a) { return a == 255; });
    if (allZero || allOpaque) {
        // The swap gives the memory back, which clear() would not, so the reservation can go with
        // it.
        std::vector<std::uint8_t>().swap(alpha.values);
        alpha.reservation.reset();
    }
    return split;
}

// Works in place on 24-bit colours laid out as SplitAlpha makes them: a 40-byte header, no table,
// bottom-up rows. The size is taken from `alpha`, so both must come from the same picture.
void CompositeOver(PackedDib colours, const AlphaPlane& alpha, Rgb background) {
    if (alpha.Opaque()) return;
    const BlockLock lock(colours);
    if (lock.Address() == nullptr) return;
    auto* bits = static_cast<BYTE*>(lock.Address()) + sizeof(BITMAPINFOHEADER);
    const std::size_t stride = RowLength(alpha.width, 24);
    for (int y = 0; y < alpha.height; ++y) {
        BYTE* bgr = bits + static_cast<std::size_t>(alpha.height - 1 - y) * stride;
        const std::uint8_t* opacity = alpha.Row(y);
        for (int x = 0; x < alpha.width; ++x, bgr += 3) {
            bgr[0] = Blend(bgr[0], opacity[x], background.blue);
            bgr[1] = Blend(bgr[1], opacity[x], background.green);
            bgr[2] = Blend(bgr[2], opacity[x], background.red);
        }
    }
}

OwnedDib AlphaDibFrom(HBITMAP bitmap, const AlphaPlane& alpha, LONG xPelsPerMeter, LONG yPelsPerMeter,
                      const std::string& name) {
    const PixelSize size = SizeOf(bitmap, name);
    // Refused before the sizes are worked out, as the allocation below narrows them to a DWORD.
    if (const std::string tooLarge = BitsOutOfRange(size.width, size.height, 32); !tooLarge.empty()) {
        throw InputError(name, tooLarge);
    }
    // Rows of 4-byte pixels are whole 32-bit words already and need no padding.
    const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
    const std::size_t image = stride * static_cast<std::size_t>(size.height);
    OwnedDib dib(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(kV5HeaderBytes + image)));
    const BlockLock lock(dib.Handle());
    if (lock.Address() == nullptr) throw InputError(name, "not enough memory for a 32-bit bitmap");
    auto* block = static_cast<BYTE*>(lock.Address());
    FillV5Header(block, size.width, size.height, xPelsPerMeter, yPelsPerMeter);
    BYTE* bits = block + kV5HeaderBytes;
    int y = 0;
    // Rows arrive from the top, and `y` counts them to find the matching alpha row and the
    // mirrored place in the bottom-up DIB. `alpha`, unless opaque, must have the size of the
    // bitmap, whose width and height drive the loops.
    ReadRowsTopDown(bitmap, name, [&](const std::uint8_t* bgr) {
        BYTE* row = bits + static_cast<std::size_t>(size.height - 1 - y) * stride;
        const std::uint8_t* opacity = alpha.Opaque() ? nullptr : alpha.Row(y);
        for (int x = 0; x < size.width; ++x, bgr += 3, row += 4) {
            row[0] = bgr[0], row[1] = bgr[1], row[2] = bgr[2];
            row[3] = opacity != nullptr ? opacity[x] : 255;
        }
        ++y;
        return true;
    });
    return dib;
}

}  // namespace dibtool
