// PNG output: the pixels in their smallest lossless form, each row filtered as suits it
// (PngRowFilter) and the whole image compressed in one call: by libdeflate, which is faster than
// zlib and smaller at the same level, except true colour with alpha at the default level, which
// zlib compresses smaller.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec_libraries.h"
#include "memory_reservation.h"
#include "png_files.h"
#include "png_filter.h"
#include "png_form.h"
#include "tool_error.h"

namespace dibtool {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// IDAT chunks of this size: readers take any, and a file cut short loses whole chunks only.
constexpr std::size_t kIdatBytes = std::size_t{1} << 18;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes chunks with their lengths and CRCs.
class ChunkWriter {
public:
    explicit ChunkWriter(OutputFile& output) : output_(output) {}

    void Chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size) {
        std::vector<std::uint8_t> head;
        PutBigEndian(head, static_cast<std::uint32_t>(size));
        head.insert(head.end(), type, type + 4);
        std::uint32_t crc = Deflate().libdeflate_crc32(0, type, 4);
        if (size != 0) crc = Deflate().libdeflate_crc32(crc, data, size);
        std::vector<std::uint8_t> tail;
        PutBigEndian(tail, crc);
        output_.Write(head.data(), head.size());
        if (size != 0) output_.Write(data, size);
        output_.Write(tail.data(), tail.size());
    }
    void Chunk(const char (&type)[5], const std::vector<std::uint8_t>& data) { Chunk(type, data.data(), data.size()); }

private:
    OutputFile& output_;
};

int ColourTypeNumber(PngColourType type) {
    switch (type) {
        case PngColourType::Grey: return 0;
        case PngColourType::Rgb: return 2;
        case PngColourType::Palette: return 3;
        case PngColourType::GreyAlpha: return 4;
        case PngColourType::Rgba: return 6;
    }
    return 2;
}

// The bytes a filter steps back: one pixel, or one byte below 8 bits a sample.
std::size_t FilterStep(const PngForm& form) {
    switch (form.type) {
        case PngColourType::GreyAlpha: return 2;
        case PngColourType::Rgb: return 3;
        case PngColourType::Rgba: return 4;
        default: return 1;
    }
}

// The header chunks: IHDR, PLTE and tRNS for a palette, pHYs for a resolution.
void WriteHeaderChunks(ChunkWriter& chunks, const PixelSize& size, const PngForm& form, const PngSettings& settings) {
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(size.width));
    PutBigEndian(header, static_cast<std::uint32_t>(size.height));
    header.insert(header.end(), {static_cast<std::uint8_t>(form.depth),
                                 static_cast<std::uint8_t>(ColourTypeNumber(form.type)), 0, 0, 0});
    chunks.Chunk("IHDR", header);
    if (settings.x_pels_per_meter > 0 && settings.y_pels_per_meter > 0) {
        std::vector<std::uint8_t> physical;
        PutBigEndian(physical, static_cast<std::uint32_t>(settings.x_pels_per_meter));
        PutBigEndian(physical, static_cast<std::uint32_t>(settings.y_pels_per_meter));
        physical.push_back(1);  // metres
        chunks.Chunk("pHYs", physical);
    }
    if (form.type != PngColourType::Palette) return;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> alphas;
    for (const std::uint32_t argb : form.palette) {
        colours.insert(colours.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                       static_cast<std::uint8_t>(argb)});
        if (alphas.size() < form.translucent) alphas.push_back(static_cast<std::uint8_t>(argb >> 24));
    }
    chunks.Chunk("PLTE", colours);
    if (!alphas.empty()) chunks.Chunk("tRNS", alphas);
}

// At the default level, true colour with alpha goes to zlib's level 6 with its search for matches
// cut short: libdeflate's search, up to its level 7, loses the row above among the many short
// matches that the alpha bytes, nearly constant along a row, make, and gives a tenth more bytes
// than zlib; its levels 8 and 9 find it, but five to seven times slower. zlib's own level 6 looks
// at 128 candidates, taking three times libdeflate's time; 48, 12 once a match of 4 bytes is in
// hand, and no look one byte on past such a match keep nearly all of its gain at about
// libdeflate's speed.
constexpr int kZlibLevel = 6;
constexpr int kZlibMemoryLevel = 9;
constexpr int kZlibGoodLength = 4;
constexpr int kZlibMaxLazy = 4;
constexpr int kZlibNiceLength = 128;
constexpr int kZlibMaxChain = 48;

bool CompressesWithZlib(const PngForm& form, const PngSettings& settings) {
    return settings.level_is_default && form.type == PngColourType::Rgba;
}

// The filtered rows into one zlib stream, by libdeflate at the settings' level or by zlib.
class RowCompressor {
public:
    RowCompressor(bool useZlib, int level) {
        if (useZlib) {
            zlibReady_ =
                Zlib().deflateInit2_(&zlib_, kZlibLevel, Z_DEFLATED, MAX_WBITS, kZlibMemoryLevel, Z_DEFAULT_STRATEGY,
                                     ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
            if (zlibReady_) Zlib().deflateTune(&zlib_, kZlibGoodLength, kZlibMaxLazy, kZlibNiceLength, kZlibMaxChain);
        } else {
            libdeflate_ = Deflate().libdeflate_alloc_compressor(level);
        }
    }
    ~RowCompressor() {
        if (libdeflate_ != nullptr) Deflate().libdeflate_free_compressor(libdeflate_);
        if (zlibReady_) Zlib().deflateEnd(&zlib_);
    }
    RowCompressor(const RowCompressor&) = delete;
    RowCompressor& operator=(const RowCompressor&) = delete;

    bool Ready() const { return zlibReady_ || libdeflate_ != nullptr; }

    std::size_t Bound(std::size_t bytes) {
        if (libdeflate_ != nullptr) return Deflate().libdeflate_zlib_compress_bound(libdeflate_, bytes);
        return Zlib().deflateBound(&zlib_, static_cast<uLong>(bytes));
    }

    // The stream's length in `out`, or 0 when it does not fit.
    std::size_t Compress(const std::uint8_t* in, std::size_t bytes, std::uint8_t* out, std::size_t capacity) {
        if (libdeflate_ != nullptr) return Deflate().libdeflate_zlib_compress(libdeflate_, in, bytes, out, capacity);
        return CompressWithZlib(in, bytes, out, capacity);
    }

private:
    // zlib counts its buffers in 32 bits, so they are handed to it in parts.
    std::size_t CompressWithZlib(const std::uint8_t* in, std::size_t bytes, std::uint8_t* out, std::size_t capacity) {
        constexpr std::size_t kPart = std::size_t{1} << 30;
        zlib_.next_in = in;
        zlib_.next_out = out;
        std::size_t inLeft = bytes;
        std::size_t outLeft = capacity;
        int result = Z_OK;
        while (result == Z_OK) {
            const std::size_t inPart = std::min(inLeft, kPart);
            const std::size_t outPart = std::min(outLeft, kPart);
            zlib_.avail_in = static_cast<uInt>(inPart);
            zlib_.avail_out = static_cast<uInt>(outPart);
            result = Zlib().deflate(&zlib_, inPart == inLeft ? Z_FINISH : Z_NO_FLUSH);
            inLeft -= inPart - zlib_.avail_in;
            outLeft -= outPart - zlib_.avail_out;
        }
        return result == Z_STREAM_END ? capacity - outLeft : 0;
    }

    libdeflate_compressor* libdeflate_ = nullptr;
    z_stream zlib_{};
    bool zlibReady_ = false;
};

// The form for the pixels: every row looked at, unless they show early on that they need RGB
// or RGBA.
PngForm FormFor(PixelSize size, const RowReader& rows, const AlphaPlane& alpha) {
    PngFormFinder finder(!alpha.Opaque());
    int y = 0;
    rows([&](const std::uint8_t* bgr) {
        finder.AddRow(bgr, alpha.Opaque() ? nullptr : alpha.Row(y++), size.width);
        return !finder.Settled();
    });
    return finder.Choose();
}

// Hands each packed row to its visitor top row first.
using PackedRows = std::function<void(const std::function<void(const std::uint8_t*)>&)>;

// The picture in `form`, its rows packed by `rows`, as a PNG file.
void WritePackedRows(OutputFile& output, PixelSize size, const PngForm& form, const PngSettings& settings,
                     const std::string& source, std::size_t rowBytes, const PackedRows& rows) {
    const std::size_t filteredBytes = (rowBytes + 1) * static_cast<std::size_t>(size.height);
    RowCompressor compressor(CompressesWithZlib(form, settings), settings.level);
    if (!compressor.Ready()) throw InputError(output.Name(), "not enough memory to compress a PNG file");
    const std::size_t bound = compressor.Bound(filteredBytes);
    const MemoryReservation reservation(filteredBytes + bound, source, "for the PNG file's compressed rows");
    // The header chunks go out first: the file is under way while the rows are compressed.
    ChunkWriter chunks(output);
    output.Write(kSignature.data(), kSignature.size());
    WriteHeaderChunks(chunks, size, form, settings);
    // Neither buffer is cleared first: the rows fill the one, and only what the compressor
    // writes of the other is faulted in.
    Bytes filtered(filteredBytes);
    {
        const bool predictable = form.type != PngColourType::Palette && form.depth == 8;
        PngRowFilter filter(predictable, rowBytes, FilterStep(form));
        std::size_t y = 0;
        rows([&](const std::uint8_t* row) {
            filter.Filter(row, filtered.data() + y * (rowBytes + 1));
            ++y;
        });
    }
    Bytes compressed(bound);
    const std::size_t length = compressor.Compress(filtered.data(), filtered.size(), compressed.data(), bound);
    if (length == 0) throw InputError(output.Name(), "cannot compress the PNG file's rows");
    Bytes().swap(filtered);

    for (std::size_t at = 0; at < length; at += kIdatBytes) {
        chunks.Chunk("IDAT", compressed.data() + at, std::min(kIdatBytes, length - at));
    }
    chunks.Chunk("IEND", nullptr, 0);
}

// Each index's value in the packed rows of `form`: what the packer makes of its colour.
std::array<std::uint8_t, 256> PackedIndexValues(const PngForm& form, const std::array<std::uint32_t, 256>& colours) {
    const PngRowPacker packer(form);
    std::array<std::uint8_t, 256> values{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(colours[i]), static_cast<std::uint8_t>(colours[i] >> 8),
                                     static_cast<std::uint8_t>(colours[i] >> 16)};
        std::uint8_t packed = 0;
        packer.Pack(bgr, nullptr, 1, &packed);
        // A depth below 8 bits puts the first pixel in the high bits.
        values[i] = static_cast<std::uint8_t>(packed >> (8 - std::min(form.depth, 8)));
    }
    return values;
}

// Writes `value` of `depth` bits as pixel x of a row packed high bits first.
void PutPackedValue(std::uint8_t* row, std::size_t x, int depth, std::uint8_t value) {
    const std::size_t perByte = 8 / static_cast<std::size_t>(depth);
    const auto shift = static_cast<unsigned>(8 - depth * static_cast<int>(x % perByte + 1));
    if (x % perByte == 0) row[x / perByte] = 0;
    row[x / perByte] = static_cast<std::uint8_t>(row[x / perByte] | (value << shift));
}

// The rows, read twice (for their form, then to pack them), and their alpha as a PNG file.
void WriteRows(OutputFile& output, PixelSize size, const RowReader& rows, const AlphaPlane& alpha,
               const PngSettings& settings, const std::string& source) {
    const PngForm form = FormFor(size, rows, alpha);
    const PngRowPacker packer(form);
    const std::size_t rowBytes = packer.RowBytes(size.width);
    WritePackedRows(output, size, form, settings, source, rowBytes, [&](const auto& packed) {
        std::vector<std::uint8_t> row(rowBytes);
        int y = 0;
        rows([&](const std::uint8_t* bgr) {
            packer.Pack(bgr, alpha.Opaque() ? nullptr : alpha.Row(y++), size.width, row.data());
            packed(row.data());
            return true;
        });
    });
}

}  // namespace

void WritePng(OutputFile& output, HBITMAP bitmap, const AlphaPlane& alpha, const PngSettings& settings,
              const std::string& source) {
    const RowReader rows = [bitmap, &source](const std::function<bool(const std::uint8_t*)>& row) {
        return ReadRowsTopDown(bitmap, source, row);
    };
    WriteRows(output, SizeOf(bitmap, source), rows, alpha, settings, source);
}

void WritePng(OutputFile& output, PixelSize size, const RowReader& rows, const PngSettings& settings,
              const std::string& source) {
    WriteRows(output, size, rows, AlphaPlane{}, settings, source);
}

void WritePng(OutputFile& output, const IndexedRows& picture, const PngSettings& settings, const std::string& source) {
    // The form the pixels' colours give: the colours of the indices in the order they first
    // appear are all the form finder takes from the pixels.
    std::array<bool, 256> seen{};
    std::vector<std::uint8_t> firstSeen;
    const auto width = static_cast<std::size_t>(picture.size.width);
    picture.rows([&](const std::uint8_t* indices) {
        for (std::size_t x = 0; x < width; ++x) {
            if (seen[indices[x]]) continue;
            seen[indices[x]] = true;
            firstSeen.push_back(indices[x]);
        }
        return firstSeen.size() < seen.size();
    });
    std::vector<std::uint8_t> bgr;
    for (const std::uint8_t index : firstSeen) {
        const std::uint32_t colour = picture.colours[index];
        bgr.insert(bgr.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour >> 16)});
    }
    PngFormFinder finder(false);
    finder.AddRow(bgr.data(), nullptr, static_cast<int>(firstSeen.size()));
    const PngForm form = finder.Choose();

    const std::array<std::uint8_t, 256> values = PackedIndexValues(form, picture.colours);
    const std::size_t rowBytes = PngRowPacker(form).RowBytes(picture.size.width);
    WritePackedRows(output, picture.size, form, settings, source, rowBytes, [&](const auto& packed) {
        std::vector<std::uint8_t> row(rowBytes);
        picture.rows([&](const std::uint8_t* indices) {
            if (form.depth == 8) {
                for (std::size_t x = 0; x < width; ++x) row[x] = values[indices[x]];
            } else {
                for (std::size_t x = 0; x < width; ++x) PutPackedValue(row.data(), x, form.depth, values[indices[x]]);
            }
            packed(row.data());
            return true;
        });
    });
}

}  // namespace dibtool
