// PNG files through libpng: decoded pixels written as 8-bit RGB, and PNG input read into a DIB.
//
// libpng reports errors with longjmp. The functions that call it keep everything a jump could
// skip in plain structs, and throw only once libpng is done.
#include "png_files.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "tool_error.h"

namespace dibtool {
namespace {

constexpr png_uint_32 kLargestSide = 32767;

// Favours speed: level 3 with the Sub and Up filters compresses a photo nearly as well as the
// default level 6 with every filter tried, in less than half the time.
constexpr int kCompressionLevel = 3;

struct PngMessage {
    char text[200] = {};
};

void StoreError(png_structp png, png_const_charp message) {
    auto* stored = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(stored->text, sizeof stored->text, "%s", message);
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// ---- Writing ----

struct WriteTarget {
    OutputFile* output;
    int error;      // the first failed write's; later data is dropped
    bool finished;  // every row written
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
    if (target->error == 0) target->error = target->output->WriteOrError(data, length);
}

void FlushNothing(png_structp) {}

// ---- Reading ----

// What DibFromPng makes, kept where libpng's read function reaches it, so that it is in memory
// (not a register) when an error jumps back.
struct Decoded {
    PackedDib dib = 0;
    BYTE* bits = nullptr;
    bool finished = false;     // every row read
    std::size_t reserved = 0;  // bytes of the global memory ceiling held for 2-bit indices
};

// Where libpng's reads come from: the input, through a buffer, so that a file is not read a few
// bytes at a time.
struct ReadSource {
    Input* input;
    png_infop info;
    std::size_t at;     // the input's offset of the buffer's first byte
    std::size_t used;   // bytes of the buffer handed to libpng
    std::size_t limit;  // the most bytes of the input read (a stream's bound)
    std::vector<png_byte> buffer;
    Decoded decoded;
};

// The chunks other than the image data may take this much of a stream (text, profiles, framing),
// and the image data twice the filtered rows the IHDR describes: far more than zlib's worst case,
// room for encoders that split it into small blocks and chunks.
constexpr std::size_t kPngChunkAllowance = std::size_t{16} << 20;
constexpr std::size_t kReadBufferBytes = std::size_t{64} << 10;

// The bound on what a stream may take, once the IHDR is read.
std::size_t StreamLimit(png_structp png, png_infop info) {
    // Not png_get_IHDR: it checks the header, and fails on the empty one before it is read.
    const png_uint_32 width = png_get_image_width(png, info);
    if (width == 0) return kPngChunkAllowance;
    const std::uint64_t rowBits = std::uint64_t{width} * png_get_channels(png, info) * png_get_bit_depth(png, info);
    // Each row, and each of the seven passes of an interlaced one, has its filter byte.
    const std::uint64_t filtered = std::uint64_t{png_get_image_height(png, info)} * ((rowBits + 7) / 8 + 7);
    return kPngChunkAllowance + static_cast<std::size_t>(2 * filtered);
}

void ReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (source->input->IsStream() && source->limit == kPngChunkAllowance) {
        source->limit = StreamLimit(png, source->info);
    }
    while (length > 0) {
        if (source->used == source->buffer.size()) {
            const std::size_t next = source->at + source->buffer.size();
            if (next >= source->limit) png_error(png, "the stream goes on past what its IHDR describes");
            source->buffer.resize(kReadBufferBytes);
            source->buffer.resize(
                source->input->ReadAt(next, std::min(kReadBufferBytes, source->limit - next), source->buffer.data()));
            source->at = next;
            source->used = 0;
            if (source->buffer.empty()) png_error(png, "the file ends early");
        }
        const std::size_t taken = std::min(length, source->buffer.size() - source->used);
        std::memcpy(out, source->buffer.data() + source->used, taken);
        source->used += taken;
        out += taken;
        length -= taken;
    }
}

// The DIB's depth for the PNG's colour type and sample depth.
WORD DibBitsFor(int colourType, int depth) {
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) return 24;
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || depth >= 8) return 8;
    return depth == 1 ? 1 : 4;
}

struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour_type = 0;
    WORD bits = 0;
    std::vector<RGBQUAD> table;
};

void FillTable(png_structp png, png_infop info, PngLayout& layout) {
    if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) == 0) png_error(png, "a palette image without a palette");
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

// Reads the header and sets the transforms: 8-bit samples without alpha, blue first, packed
// indices as a DIB packs them (2-bit ones one to a byte, repacked later).
void ReadLayout(png_structp png, png_infop info, PngLayout& layout) {
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &layout.width, &layout.height, &layout.depth, &layout.colour_type, &interlace, nullptr,
                 nullptr);
    if (layout.width > kLargestSide || layout.height > kLargestSide) return;
    if (layout.depth == 16) png_set_strip_16(png);
    if ((layout.colour_type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
    if ((layout.colour_type & PNG_COLOR_MASK_COLOR) != 0 && layout.colour_type != PNG_COLOR_TYPE_PALETTE) {
        png_set_bgr(png);
    }
    if (layout.depth == 2) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.bits = DibBitsFor(layout.colour_type, layout.depth);
    FillTable(png, info, layout);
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
    const std::size_t stride = StrideOf(layout.width, layout.bits);
    const std::size_t image = stride * layout.height;
    const std::size_t size = sizeof(BITMAPINFOHEADER) + 4 * layout.table.size() + image;
    const PackedDib dib = GlobalAlloc(GHND, static_cast<DWORD>(size));
    auto* header = dib != 0 ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    if (header == nullptr) {
        if (dib != 0) GlobalFree(dib);
        return 0;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(layout.width);
    header->biHeight = static_cast<LONG>(layout.height);
    header->biPlanes = 1;
    header->biBitCount = layout.bits;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(image);
    header->biClrUsed = static_cast<DWORD>(layout.table.size());
    if (!layout.table.empty()) std::memcpy(header + 1, layout.table.data(), 4 * layout.table.size());
    GlobalUnlock(dib);
    return dib;
}

}  // namespace

bool IsPng(const Bytes& bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

void WritePng(OutputFile& output, HBITMAP bitmap, const std::string& source) {
    const PixelSize size = SizeOf(bitmap, source);
    PngMessage message;
    WriteTarget target{&output, 0, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, StoreError, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw InputError(output.Name(), "not enough memory to write a PNG file");
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &target, WriteData, FlushNothing);
        png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, kCompressionLevel);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
        png_write_info(png, info);
        png_set_bgr(png);
        ReadRowsTopDown(bitmap, source, [&](const std::uint8_t* bgr) {
            png_write_row(png, bgr);
            return target.error == 0;
        });
        if (target.error == 0) png_write_end(png, info);
        target.finished = true;
    }
    png_destroy_write_struct(&png, &info);
    if (!target.finished) throw InputError(output.Name(), std::string("cannot write the PNG file: ") + message.text);
    if (target.error != 0) output.FailWrite(target.error);
}

OwnedDib DibFromPng(Input& input, const std::string& name) {
    PngMessage message;
    ReadSource source{&input, nullptr, 0, 0, input.IsStream() ? kPngChunkAllowance : SIZE_MAX, {}, {}};
    Decoded& decoded = source.decoded;
    PngLayout layout;
    std::vector<BYTE> indices;  // 2-bit images: one index a byte, before packing
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, StoreError, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw InputError(name, "not enough memory to read a PNG file");
    }
    if (setjmp(png_jmpbuf(png)) == 0) {
        source.info = info;
        png_set_read_fn(png, &source, ReadData);
        ReadLayout(png, info, layout);
        if (layout.width <= kLargestSide && layout.height <= kLargestSide) {
            decoded.dib = AllocateDib(layout);
            if (decoded.dib == 0) png_error(png, "not enough memory for the bitmap");
            decoded.bits =
                static_cast<BYTE*>(GlobalLock(decoded.dib)) + sizeof(BITMAPINFOHEADER) + 4 * layout.table.size();
            const std::size_t stride = StrideOf(layout.width, layout.bits);
            if (layout.depth == 2) {
                const std::size_t count = std::size_t{layout.width} * layout.height;
                if (!platform::ReserveGlobalMemory(count)) png_error(png, "not enough memory for the 2-bit pixels");
                decoded.reserved = count;
                indices.resize(count);
            }
            rows.resize(layout.height);
            for (png_uint_32 y = 0; y < layout.height; ++y) {
                rows[y] = layout.depth == 2 ? indices.data() + std::size_t{y} * layout.width
                                            : decoded.bits + (layout.height - 1 - y) * stride;
            }
            png_read_image(png, rows.data());
            for (png_uint_32 y = 0; layout.depth == 2 && y < layout.height; ++y) {
                PackToNibbles(rows[y], layout.width, decoded.bits + (layout.height - 1 - y) * stride);
            }
        }
        decoded.finished = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::vector<BYTE>().swap(indices);
    platform::ReturnGlobalMemory(decoded.reserved);
    if (decoded.bits != nullptr) GlobalUnlock(decoded.dib);
    if (!decoded.finished) {
        if (decoded.dib != 0) GlobalFree(decoded.dib);
        throw InputError(name, std::string("is a damaged PNG file: ") + message.text);
    }
    if (decoded.dib == 0) {
        throw InputError(name, "is a PNG of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                                   " pixels; a DIB has at most 32767 a side");
    }
    OwnedDib dib(decoded.dib);
    const std::size_t read = source.at + source.buffer.size();
    if (!input.EndsWithin(source.limit - read)) {
        throw InputError(name, "goes on past the " + std::to_string(source.limit) +
                                   " bytes a PNG of its size may take (its image data and 16 MiB of other chunks)");
    }
    return dib;
}

}  // namespace dibtool
