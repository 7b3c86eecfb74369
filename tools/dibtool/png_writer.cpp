// PNG output: the pixels in their smallest lossless form, each row filtered as suits it
// (PngRowFilter) and the whole image compressed in one call. An explicit level is libdeflate's;
// the default level chooses the compression by the picture (DefaultDeflater) and codes noisy rows
// by Huffman codes alone where that is smaller (TryHuffmanOnly).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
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

// Samples at 8 bits, which the filters predict from their neighbours (PngRowFilter).
bool Predictable(const PngForm& form) { return form.type != PngColourType::Palette && form.depth == 8; }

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

// How the filtered rows are compressed. An explicit level is libdeflate's, which is faster than
// zlib and smaller at the same level, but for the pictures that the others below suit.
enum class Deflater {
    Libdeflate,
    // zlib's level 6 with its search for matches cut short, for true colour with alpha:
    // libdeflate's search, up to its level 7, loses the row above among the many short matches
    // that the alpha bytes, nearly constant along a row, make, and gives a tenth more bytes than
    // zlib; its levels 8 and 9 find it, but five to seven times slower. zlib's own level 6 looks
    // at 128 candidates, taking three times libdeflate's time; 48, 12 once a match of 4 bytes is
    // in hand, and no look one byte on past such a match keep nearly all of its gain at about
    // libdeflate's speed.
    ZlibShortSearch,
    // zlib's level 7, for rows that are nearly all zeros once filtered (RowsAreSmooth): their
    // long matches lie deeper than libdeflate's level 6 searches, which gives a fifth more bytes
    // on smooth gradients. zlib's level 7 takes two to three times libdeflate's level 6 there,
    // and no more than libdeflate's level 8, which gives about as many bytes.
    ZlibDeepSearch,
    // Huffman codes alone, no matches: smaller than libdeflate's matches, even at its level 12,
    // where noise or grain runs through the rows: their short matches cost more than the bytes
    // they stand for.
    ZlibHuffmanOnly,
};

constexpr int kZlibMemoryLevel = 9;  // its largest blocks, each with codes of its own

struct ZlibSetting {
    int level;
    int strategy;
    bool shortSearch;
};

ZlibSetting ZlibSettingFor(Deflater deflater) {
    switch (deflater) {
        case Deflater::ZlibShortSearch: return {6, Z_DEFAULT_STRATEGY, true};
        case Deflater::ZlibDeepSearch: return {7, Z_DEFAULT_STRATEGY, false};
        // Any level but 0, which zlib takes for stored blocks whatever the strategy.
        default: return {6, Z_HUFFMAN_ONLY, false};
    }
}

// zlib's search at its level 6, cut short (ZlibShortSearch).
constexpr int kShortGoodLength = 4;
constexpr int kShortMaxLazy = 4;
constexpr int kShortNiceLength = 128;
constexpr int kShortMaxChain = 48;

// Filtered rows whose magnitudes (PngRowFilter) add up to less than a sixteenth of their bytes:
// nearly all zeros, which the deep search pays on. The benchmark's gradients average 0.04 a byte
// at 512 x 512 and 0.003 at 4096 x 4096; on a blurred photo, at 0.5, the deep search takes seven
// times libdeflate's level 6, and libdeflate's level 8 finds fewer bytes than it.
bool RowsAreSmooth(std::uint64_t magnitudes, std::size_t bytes) { return magnitudes < bytes / 16; }

Deflater DefaultDeflater(const PngForm& form, bool smooth) {
    if (smooth) return Deflater::ZlibDeepSearch;
    return form.type == PngColourType::Rgba ? Deflater::ZlibShortSearch : Deflater::Libdeflate;
}

// The filtered rows into one zlib stream, by libdeflate at a level or by zlib.
class RowCompressor {
public:
    RowCompressor(Deflater deflater, int level) {
        if (deflater == Deflater::Libdeflate) {
            libdeflate_ = Deflate().libdeflate_alloc_compressor(level);
            return;
        }
        const ZlibSetting setting = ZlibSettingFor(deflater);
        zlibReady_ = Zlib().deflateInit2_(&zlib_, setting.level, Z_DEFLATED, MAX_WBITS, kZlibMemoryLevel,
                                          setting.strategy, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
        if (zlibReady_ && setting.shortSearch) {
            Zlib().deflateTune(&zlib_, kShortGoodLength, kShortMaxLazy, kShortNiceLength, kShortMaxChain);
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

// The least that Huffman codes alone (ZlibHuffmanOnly) can take for `count` bytes: zlib codes
// them in blocks of 32 Ki bytes (at its memory level 9), each with codes fitted to its bytes, so
// that a byte takes at least the entropy of its block's byte frequencies, and at least a bit. The
// codes' tables come on top.
std::size_t HuffmanOnlyFloor(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kBlock = std::size_t{1} << 15;
    double bits = 0;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t end = std::min(count, start + kBlock);
        // Four counts a byte value, one for each of four bytes in turn: a run of one value would
        // otherwise wait on its own count at every byte.
        std::array<std::array<std::uint32_t, 256>, 4> counts{};
        std::size_t i = start;
        for (; i + 4 <= end; i += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane) ++counts[lane][bytes[i + lane]];
        }
        for (; i < end; ++i) ++counts[0][bytes[i]];
        const auto length = static_cast<double>(end - start);
        for (std::size_t value = 0; value < 256; ++value) {
            const std::uint32_t frequency = counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
            if (frequency != 0) bits += frequency * std::max(1.0, std::log2(length / frequency));
        }
    }
    return static_cast<std::size_t>(bits / 8);
}

// The rows coded by Huffman codes alone, into `stream` in place of its first `length` bytes, when
// that is smaller: tried only where the rows' bytes are varied enough for it to be. Returns the
// stream's length.
std::size_t TryHuffmanOnly(const Bytes& rows, std::size_t length, Bytes& stream) {
    // At least a bit a byte: a stream under an eighth of the rows is smaller already.
    if (length <= rows.size() / 8) return length;
    // Huffman codes come to about 1 % over their floor (their tables, and codes of whole bits):
    // a stream under that keeps its place without the try, which takes about as long as libdeflate.
    const std::size_t floor = HuffmanOnlyFloor(rows.data(), rows.size());
    if (floor + floor / 100 >= length) return length;
    RowCompressor huffman(Deflater::ZlibHuffmanOnly, 0);
    // The try is never needed: where it finds no memory, the stream in hand stays.
    const MemoryReservation room(length, std::nothrow);
    if (!huffman.Ready() || !room.Held()) return length;
    Bytes coded(length);
    // No room past `length`: a stream that does not fit is not smaller.
    const std::size_t codedLength = huffman.Compress(rows.data(), rows.size(), coded.data(), coded.size());
    if (codedLength == 0 || codedLength >= length) return length;
    stream.swap(coded);
    return codedLength;
}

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
    const MemoryReservation reservation(filteredBytes, source, "for the PNG file's filtered rows");
    // Neither buffer is cleared first: the rows fill the one, and only what the compressor
    // writes of the other is faulted in.
    Bytes filtered(filteredBytes);
    std::uint64_t magnitudes = 0;
    {
        PngRowFilter filter(Predictable(form), rowBytes, FilterStep(form));
        std::size_t y = 0;
        rows([&](const std::uint8_t* row) {
            magnitudes += filter.Filter(row, filtered.data() + y * (rowBytes + 1));
            ++y;
        });
    }
    const bool smooth = Predictable(form) && RowsAreSmooth(magnitudes, filteredBytes);
    const Deflater deflater = settings.level_is_default ? DefaultDeflater(form, smooth) : Deflater::Libdeflate;
    RowCompressor compressor(deflater, settings.level);
    if (!compressor.Ready()) throw InputError(output.Name(), "not enough memory to compress a PNG file");
    const std::size_t bound = compressor.Bound(filteredBytes);
    const MemoryReservation streamReservation(bound, source, "for the PNG file's compressed rows");
    // The header chunks go out first: the file is under way while the rows are compressed.
    ChunkWriter chunks(output);
    output.Write(kSignature.data(), kSignature.size());
    WriteHeaderChunks(chunks, size, form, settings);
    Bytes compressed(bound);
    std::size_t length = compressor.Compress(filtered.data(), filtered.size(), compressed.data(), bound);
    if (length == 0) throw InputError(output.Name(), "cannot compress the PNG file's rows");
    if (settings.level_is_default) length = TryHuffmanOnly(filtered, length, compressed);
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
