// PNG input read into a DIB through libpng (the writer is png_writer.cpp).
//
// libpng reports errors with longjmp. The functions that call it keep everything a jump could
// skip in plain structs, and throw only once libpng is done.
#include "png_files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "codec_libraries.h"
#include "notes.h"
#include "tool_error.h"

namespace dibtool {
namespace {

constexpr png_uint_32 kLargestSide = 32767;

struct PngMessage {
    char text[200] = {};
};

void StoreError(png_structp png, png_const_charp message) {
    auto* stored = static_cast<PngMessage*>(Png().png_get_error_ptr(png));
    std::snprintf(stored->text, sizeof stored->text, "%s", message);
    Png().png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// ---- Reading ----
//
// The reader is libpng's progressive one, fed the input a buffer at a time: it decodes rows as
// far as the bytes go, so that a file cut short keeps every row its bytes hold, and it returns
// (rather than failing) when they end. A stream is fed no further than its IHDR's image and a
// bounded allowance for the other chunks.

// The chunks other than the image data may take this much of a stream (text, profiles, framing),
// and the image data twice the filtered rows the IHDR describes: far more than zlib's worst case,
// room for encoders that split it into small blocks and chunks.
constexpr std::size_t kPngChunkAllowance = std::size_t{16} << 20;
constexpr std::size_t kReadBufferBytes = std::size_t{64} << 10;

// The DIB's depth for the PNG's colour type and sample depth: 32 bits for any with alpha.
WORD DibBitsFor(int colourType, int depth, bool alpha) {
    if (alpha) return 32;
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) return 24;
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || depth >= 8) return 8;
    return depth == 1 ? 1 : 4;
}

struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour_type = 0;
    int passes = 0;     // 7 when interlaced, else 1
    int last_pass = 0;  // the pass and image row of the last row that holds pixels
    png_uint_32 last_row = 0;
    WORD bits = 0;
    bool alpha = false;  // an alpha channel or tRNS: read as blue, green, red, alpha
    std::vector<RGBQUAD> table;
    LONG x_pels_per_meter = 0;  // from pHYs, when it gives metres
    LONG y_pels_per_meter = 0;

    DWORD HeaderBytes() const { return bits == 32 ? kV5HeaderBytes : sizeof(BITMAPINFOHEADER); }
    std::size_t BitsOffset() const { return HeaderBytes() + 4 * table.size(); }
};

// What DibFromPng makes and how far it got, kept where libpng's callbacks reach it, so that it is
// in memory (not a register) when an error jumps back.
struct Decoded {
    PngLayout layout;
    std::vector<BYTE> indices;  // 2-bit images: one index a byte, packed once read
    PackedDib dib = 0;
    BYTE* bits = nullptr;
    PngRowSink* sink = nullptr;  // offered the rows of a 24-bit, non-interlaced picture
    bool sunk = false;           // and took them: no block is made
    bool too_large = false;
    int pass = 0;                     // the interlace pass of the last row read
    png_uint_32 rows_read = 0;        // rows of that pass read
    bool pixels_read = false;         // every row of every pass
    bool finished = false;            // and the chunks after them, to the end chunk
    bool returned = false;            // libpng returned: no error jumped out of it
    std::size_t reserved = 0;         // bytes of the global memory ceiling held for the 2-bit indices
    std::size_t fed = 0;              // bytes of the input handed to libpng
    std::size_t limit = 0;            // the most bytes it may be handed (a stream's bound)
    std::vector<png_byte> buffer;     // what the input is read into
    std::exception_ptr read_failure;  // a failed read, thrown once libpng is done
};

void FillTable(png_structp png, png_infop info, PngLayout& layout) {
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (Png().png_get_PLTE(png, info, &palette, &count) == 0)
            Png().png_error(png, "a palette image without a palette");
        for (int i = 0; i < count; ++i) {
            layout.table.push_back(RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0});
        }
    } else if (layout.bits <= 8) {
        const int depth = layout.colour_type == PNG_COLOR_TYPE_GRAY && layout.depth < 8 ? layout.depth : 8;
        const int levels = 1 << depth;
        for (int i = 0; i < levels; ++i) {
            const auto grey = static_cast<BYTE>(i * 255 / (levels - 1));
            layout.table.push_back(RGBQUAD{grey, grey, grey, 0});
        }
    }
}

// Adam7's passes: the first row and column of each, and the steps between its rows and columns.
struct InterlacePass {
    png_uint_32 row, row_step, column, column_step;
};
constexpr InterlacePass kAdam7[7] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                     {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};

// How many of `size` rows or columns, from `first` in steps of `step`.
png_uint_32 CountFrom(png_uint_32 size, png_uint_32 first, png_uint_32 step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

// Where the pixels end: the last row of the last pass that holds any (an interlaced image of odd
// height ends in pass 7, before its last row).
void FindLastRow(PngLayout& layout) {
    layout.last_pass = 0;
    layout.last_row = layout.height - 1;
    if (layout.passes == 1) return;
    for (int pass = 6; pass >= 0; --pass) {
        const InterlacePass& adam7 = kAdam7[pass];
        const png_uint_32 rows = CountFrom(layout.height, adam7.row, adam7.row_step);
        if (rows == 0 || CountFrom(layout.width, adam7.column, adam7.column_step) == 0) continue;
        layout.last_pass = pass;
        layout.last_row = adam7.row + (rows - 1) * adam7.row_step;
        return;
    }
}

// The resolution pHYs gives in pixels a metre; an aspect ratio alone (unit unknown) is no
// resolution.
void TakeResolution(png_structp png, png_infop info, PngLayout& layout) {
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    if (Png().png_get_pHYs(png, info, &x, &y, &unit) == 0 || unit != PNG_RESOLUTION_METER) return;
    if (x > 0x7FFFFFFF || y > 0x7FFFFFFF) return;
    layout.x_pels_per_meter = static_cast<LONG>(x);
    layout.y_pels_per_meter = static_cast<LONG>(y);
}

// Takes the header and sets the transforms: 8-bit samples, blue first; with alpha (an alpha
// channel or tRNS) every colour type as blue, green, red and alpha bytes; without, packed
// indices as a DIB packs them (2-bit ones one to a byte, repacked later).
void TakeLayout(png_structp png, png_infop info, PngLayout& layout) {
    int interlace = 0;
    Png().png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colour_type, &interlace,
                       nullptr, nullptr);
    TakeResolution(png, info, layout);
    layout.alpha =
        (layout.colour_type & PNG_COLOR_MASK_ALPHA) != 0 || Png().png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (layout.depth == 16) Png().png_set_strip_16(png);
    if (layout.alpha) {
        Png().png_set_expand(png);  // palette and grey to 8 bits, tRNS to an alpha channel
        Png().png_set_gray_to_rgb(png);
        Png().png_set_bgr(png);
    } else if ((layout.colour_type & PNG_COLOR_MASK_COLOR) != 0 && layout.colour_type != PNG_COLOR_TYPE_PALETTE) {
        Png().png_set_bgr(png);
    }
    if (layout.depth == 2 && !layout.alpha) Png().png_set_packing(png);
    layout.passes = Png().png_set_interlace_handling(png);
    FindLastRow(layout);
    Png().png_start_read_image(png);
    layout.bits = DibBitsFor(layout.colour_type, layout.depth, layout.alpha);
    if (!layout.alpha) FillTable(png, info, layout);
}

std::size_t StrideOf(png_uint_32 width, WORD bits) { return (std::size_t{width} * bits + 31) / 32 * 4; }

// Two-bit indices, one to a byte, into the high and low nibbles of a 4-bit row.
void PackToNibbles(const BYTE* indices, png_uint_32 width, BYTE* row) {
    for (png_uint_32 x = 0; x < width; ++x) {
        const auto nibble = static_cast<BYTE>((indices[x] & 0x0F) << (x % 2 == 0 ? 4 : 0));
        row[x / 2] = static_cast<BYTE>(x % 2 == 0 ? nibble : row[x / 2] | nibble);
    }
}

PackedDib AllocateDib(const PngLayout& layout) {
    const std::size_t size = layout.BitsOffset() + StrideOf(layout.width, layout.bits) * layout.height;
    const PackedDib dib = GlobalAlloc(GHND, static_cast<DWORD>(size));
    auto* header = dib != 0 ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    if (header == nullptr) {
        if (dib != 0) GlobalFree(dib);
        return 0;
    }
    FillPictureHeader(reinterpret_cast<BYTE*>(header), static_cast<LONG>(layout.width),
                      static_cast<LONG>(layout.height), layout.bits, layout.table, layout.x_pels_per_meter,
                      layout.y_pels_per_meter);
    GlobalUnlock(dib);
    return dib;
}

// libpng has read the chunks before the pixels: the block they go into is made.
void HeaderRead(png_structp png, png_infop info) {
    auto* decoded = static_cast<Decoded*>(Png().png_get_progressive_ptr(png));
    PngLayout& layout = decoded->layout;
    TakeLayout(png, info, layout);
    if (layout.width > kLargestSide || layout.height > kLargestSide) {
        decoded->too_large = true;
        Png().png_error(png, "too large");
    }
    if (decoded->sink != nullptr && layout.bits == 24 && layout.passes == 1) {
        BITMAPINFOHEADER header{};
        FillPictureHeader(reinterpret_cast<BYTE*>(&header), static_cast<LONG>(layout.width),
                          static_cast<LONG>(layout.height), layout.bits, layout.table, layout.x_pels_per_meter,
                          layout.y_pels_per_meter);
        decoded->sunk = decoded->sink->Take(header);
        if (decoded->sunk && decoded->sink->Failed()) Png().png_error(png, "the output failed");
        if (decoded->sunk) return;
    }
    decoded->dib = AllocateDib(layout);
    if (decoded->dib == 0) Png().png_error(png, "not enough memory for the bitmap");
    decoded->bits = static_cast<BYTE*>(GlobalLock(decoded->dib)) + layout.BitsOffset();
    if (layout.depth == 2 && !layout.alpha) {
        const std::size_t count = std::size_t{layout.width} * layout.height;
        if (!platform::ReserveGlobalMemory(count)) Png().png_error(png, "not enough memory for the 2-bit pixels");
        decoded->reserved = count;
        decoded->indices.resize(count);
    }
}

// One row of one pass, combined into the row of the block (or of the 2-bit indices) it belongs to.
void RowRead(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto* decoded = static_cast<Decoded*>(Png().png_get_progressive_ptr(png));
    const PngLayout& layout = decoded->layout;
    if (y >= layout.height) return;
    BYTE* target = decoded->sunk ? decoded->sink->Row(y)
                   : !decoded->indices.empty()
                       ? decoded->indices.data() + std::size_t{y} * layout.width
                       : decoded->bits + (layout.height - 1 - y) * StrideOf(layout.width, layout.bits);
    Png().png_progressive_combine_row(png, target, row);
    if (decoded->sunk && !decoded->sink->Written(y)) Png().png_error(png, "the output failed");
    decoded->pass = pass;
    decoded->rows_read = y + 1;
    if (row != nullptr && pass == layout.last_pass && y == layout.last_row) decoded->pixels_read = true;
}

void EndRead(png_structp png, png_infop) { static_cast<Decoded*>(Png().png_get_progressive_ptr(png))->finished = true; }

void PackTwoBitIndices(const PngLayout& layout, const std::vector<BYTE>& indices, BYTE* bits) {
    const std::size_t stride = StrideOf(layout.width, layout.bits);
    for (png_uint_32 y = 0; y < layout.height; ++y) {
        PackToNibbles(indices.data() + std::size_t{y} * layout.width, layout.width,
                      bits + (layout.height - 1 - y) * stride);
    }
}

// Where a cut-short file ends, as "inside its image data: ...", for messages.
std::string WhereCut(const Decoded& decoded) {
    const PngLayout& layout = decoded.layout;
    if (decoded.dib == 0 && !decoded.sunk) return "before its pixels";
    if (decoded.pixels_read) return "after its pixels, before its end chunk (IEND)";
    if (layout.passes > 1) {
        return "inside its image data, in interlace pass " + std::to_string(decoded.pass + 1) + " of " +
               std::to_string(layout.passes);
    }
    const png_uint_32 missing = layout.height - decoded.rows_read;
    return "inside its image data: " + std::to_string(missing) + " of its " + std::to_string(layout.height) +
           (missing == 1 ? " rows is missing" : " rows are missing");
}

// Refuses a file cut short unless `lenient` and there are pixels to show; then notes what was made
// of it and leaves the block with the pixels read.
void AcceptCutShort(const std::string& name, std::size_t length, const Decoded& decoded, bool lenient) {
    const std::string cut = "is cut short after " + std::to_string(length) + " bytes, " + WhereCut(decoded);
    if (decoded.dib == 0 && !decoded.sunk) throw InputError(name, cut);
    if (!lenient) {
        throw InputError(name, cut + (decoded.pixels_read ? " (--lenient reads it all the same)"
                                                          : " (--lenient reads the missing pixels as zero)"));
    }
    Note(name + ": " + cut + (decoded.pixels_read ? "; every pixel was read" : "; the missing pixels are zero"));
}

// The index of pixel `x` in a row packed at 1, 4 or 8 bits a pixel, high bits first, and its
// replacement.
unsigned IndexAt(const BYTE* row, png_uint_32 x, unsigned bits) {
    const unsigned perByte = 8 / bits;
    const unsigned shift = 8 - bits * (x % perByte + 1);
    return (unsigned{row[x / perByte]} >> shift) & ((1u << bits) - 1);
}

void SetIndexAt(BYTE* row, png_uint_32 x, unsigned bits, unsigned index) {
    const unsigned perByte = 8 / bits;
    const unsigned shift = 8 - bits * (x % perByte + 1);
    const unsigned mask = ((1u << bits) - 1) << shift;
    row[x / perByte] = static_cast<BYTE>((row[x / perByte] & ~mask) | (index << shift));
}

// Points every index past the palette's end at the entry just past it; returns how many did.
std::size_t RedirectIndicesPastPalette(const PngLayout& layout, BYTE* bits) {
    const auto entries = static_cast<unsigned>(layout.table.size());
    const std::size_t stride = StrideOf(layout.width, layout.bits);
    std::size_t redirected = 0;
    for (png_uint_32 y = 0; y < layout.height; ++y) {
        BYTE* row = bits + std::size_t{y} * stride;
        for (png_uint_32 x = 0; x < layout.width; ++x) {
            if (IndexAt(row, x, layout.bits) < entries) continue;
            SetIndexAt(row, x, layout.bits, entries);
            ++redirected;
        }
    }
    return redirected;
}

// Adds a black entry after the colour table, moving the bits up to make room.
void AddBlackEntry(OwnedDib& dib, const std::string& name) {
    const DWORD size = GlobalSize(dib.Handle());
    const PackedDib grown = GlobalReAlloc(dib.Handle(), size + sizeof(RGBQUAD), GMEM_MOVEABLE);
    if (grown == 0) throw InputError(name, "not enough memory for its bits");
    static_cast<void>(dib.Take());
    dib = OwnedDib(grown);
    const BlockLock lock(dib.Handle());
    BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) throw InputError(name, "not enough memory for its bits");
    BYTE* entry = reinterpret_cast<BYTE*>(header + 1) + sizeof(RGBQUAD) * header->biClrUsed;
    std::memmove(entry + sizeof(RGBQUAD), entry, header->biSizeImage);
    constexpr RGBQUAD kBlack{0, 0, 0, 0};
    std::memcpy(entry, &kBlack, sizeof kBlack);
    ++header->biClrUsed;
}

// A palette image whose pixels name entries past the end of its palette: writers and readers
// differ on what those are, so dibtool makes them black in every output, through an entry added
// to the colour table, and says so once.
void BlackenIndicesPastPalette(OwnedDib& dib, const PngLayout& layout, const std::string& name) {
    if (layout.colour_type != PNG_COLOR_TYPE_PALETTE || layout.alpha ||
        layout.table.size() >= (std::size_t{1} << layout.depth)) {
        return;
    }
    std::size_t redirected = 0;
    {
        const BlockLock lock(dib.Handle());
        if (lock.Header() == nullptr) throw InputError(name, "not enough memory for its bits");
        redirected = RedirectIndicesPastPalette(
            layout, static_cast<BYTE*>(lock.Address()) + sizeof(BITMAPINFOHEADER) + 4 * layout.table.size());
    }
    if (redirected == 0) return;
    AddBlackEntry(dib, name);
    Note(name + ": " + std::to_string(redirected) + (redirected == 1 ? " pixel names" : " pixels name") +
         " a colour past the " + std::to_string(layout.table.size()) + " of its palette (PLTE); " +
         (redirected == 1 ? "it is" : "they are") + " black");
}

}  // namespace

// By the signature alone, without libpng: every input is asked this, and a BMP needs no libpng.
bool IsPng(const Bytes& bytes) {
    constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

namespace {

// The most bytes a stream may take, once its IHDR is read: the allowance alone before.
std::size_t StreamLimit(png_structp png, png_infop info) {
    // Not png_get_IHDR: it checks the header, and fails on the empty one before it is read.
    const png_uint_32 width = Png().png_get_image_width(png, info);
    if (width == 0) return kPngChunkAllowance;
    const std::uint64_t rowBits =
        std::uint64_t{width} * Png().png_get_channels(png, info) * Png().png_get_bit_depth(png, info);
    // Each row, and each of the seven passes of an interlaced one, has its filter byte.
    const std::uint64_t filtered = std::uint64_t{Png().png_get_image_height(png, info)} * ((rowBits + 7) / 8 + 7);
    return kPngChunkAllowance + static_cast<std::size_t>(2 * filtered);
}

// Feeds libpng the input a buffer at a time until it has read the end chunk, the input ends or a
// stream reaches its bound. libpng's errors jump out of it: it keeps nothing a jump would skip,
// and a failed read stops the feeding rather than throw past libpng.
void FeedInput(png_structp png, png_infop info, Input& input, Decoded& decoded) {
    decoded.buffer.resize(kReadBufferBytes);
    while (!decoded.finished) {
        if (input.IsStream()) decoded.limit = StreamLimit(png, info);
        if (decoded.fed >= decoded.limit) break;
        std::size_t got = 0;
        try {
            got = input.ReadAt(decoded.fed, std::min(kReadBufferBytes, decoded.limit - decoded.fed),
                               decoded.buffer.data());
        } catch (...) {
            decoded.read_failure = std::current_exception();
            return;
        }
        if (got == 0) break;
        Png().png_process_data(png, info, decoded.buffer.data(), got);
        decoded.fed += got;
    }
    if (input.IsStream()) decoded.limit = StreamLimit(png, info);  // the IHDR may have come in the last buffer
}

// Whether a stream goes on past what a PNG of its size may take.
bool GoesOn(Input& input, const Decoded& decoded) {
    if (!input.IsStream()) return false;
    if (decoded.fed < decoded.limit) return !input.EndsWithin(decoded.limit - decoded.fed);
    return !decoded.finished || !input.EndsWithin(0);
}

}  // namespace

OwnedDib DibFromPng(Input& input, const std::string& name, bool lenient, PngRowSink* sink) {
    PngMessage message;
    Decoded decoded;
    // A file cut short is read whole when lenient: its missing rows are zero in the block.
    decoded.sink = lenient ? nullptr : sink;
    const PngLayout& layout = decoded.layout;
    decoded.limit = input.IsStream() ? kPngChunkAllowance : SIZE_MAX;
    png_structp png = Png().png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, StoreError, IgnoreWarning);
    png_infop info = png != nullptr ? Png().png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        Png().png_destroy_read_struct(&png, nullptr, nullptr);
        throw InputError(name, "not enough memory to read a PNG file");
    }
    if (setjmp(*Png().png_set_longjmp_fn(png, longjmp, sizeof(std::jmp_buf))) == 0) {
        Png().png_set_progressive_read_fn(png, &decoded, HeaderRead, RowRead, EndRead);
        FeedInput(png, info, input, decoded);
        decoded.returned = true;
    }
    Png().png_destroy_read_struct(&png, &info, nullptr);
    if (decoded.bits != nullptr) {
        if (!decoded.indices.empty()) PackTwoBitIndices(layout, decoded.indices, decoded.bits);
        GlobalUnlock(decoded.dib);
    }
    std::vector<BYTE>().swap(decoded.indices);
    platform::ReturnGlobalMemory(decoded.reserved);
    OwnedDib dib(decoded.dib);
    if (decoded.read_failure) std::rethrow_exception(decoded.read_failure);
    if (decoded.sunk) sink->ThrowFailure();
    if (decoded.too_large) {
        throw InputError(name, "is a PNG of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                                   " pixels; a DIB has at most 32767 a side");
    }
    if (!decoded.returned) throw InputError(name, std::string("is a damaged PNG file: ") + message.text);
    if (GoesOn(input, decoded)) {
        throw InputError(name, "goes on past the " + std::to_string(decoded.limit) +
                                   " bytes a PNG of its size may take (its image data and 16 MiB of other chunks)");
    }
    if (!decoded.finished) AcceptCutShort(name, decoded.fed, decoded, lenient);
    BlackenIndicesPastPalette(dib, layout, name);
    return dib;
}

}  // namespace dibtool
