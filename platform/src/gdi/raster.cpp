// The blit engine: each destination row is gathered from its source row through a precomputed
// column map and combined with the destination by the raster operation.
#include "gdi/raster.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__)
#include "core/cpu_features.h"
#endif

namespace platform::gdi {
namespace {

// The clipped part [first, end) of one destination axis that covers low .. low + count.
struct AxisSpan {
    std::int64_t low = 0;
    std::int64_t count = 0;
    int first = 0;
    int end = 0;
    int Size() const { return end - first; }
};

AxisSpan ClipAxis(std::int64_t origin, std::int64_t extent, int lowest, int limit) {
    AxisSpan span;
    span.low = extent < 0 ? origin + extent : origin;
    span.count = extent < 0 ? -extent : extent;
    const std::int64_t first = std::max<std::int64_t>(span.low, lowest);
    const std::int64_t end = std::min<std::int64_t>(span.low + span.count, limit);
    span.first = static_cast<int>(first);
    span.end = static_cast<int>(std::max(first, end));
    return span;
}

// For each destination coordinate of the span, the nearest source coordinate (the one whose
// cell holds the destination cell's left or top edge), or -1 where it lies outside the source.
std::vector<int> MapAxis(const AxisSpan& span, std::int64_t sourceOrigin, std::int64_t sourceExtent, bool mirrored,
                         int sourceLimit) {
    const std::int64_t sourceLow = sourceExtent < 0 ? sourceOrigin + sourceExtent : sourceOrigin;
    const std::int64_t sourceCount = sourceExtent < 0 ? -sourceExtent : sourceExtent;
    std::vector<int> map(static_cast<std::size_t>(span.Size()));
    // (at - low) * sourceCount / count, stepped along without a division per coordinate.
    const std::int64_t whole = sourceCount / span.count;
    const std::int64_t part = sourceCount % span.count;
    std::int64_t quotient = (span.first - span.low) * sourceCount / span.count;
    std::int64_t remainder = (span.first - span.low) * sourceCount % span.count;
    for (int at = span.first; at < span.end; ++at) {
        std::int64_t offset = quotient;
        quotient += whole;
        remainder += part;
        if (remainder >= span.count) {
            ++quotient;
            remainder -= span.count;
        }
        if (mirrored) offset = sourceCount - 1 - offset;
        const std::int64_t coordinate = sourceLow + offset;
        map[static_cast<std::size_t>(at - span.first)] =
            coordinate >= 0 && coordinate < sourceLimit ? static_cast<int>(coordinate) : -1;
    }
    return map;
}

bool IsConsecutive(const std::vector<int>& map) {
    if (map.empty() || map.front() < 0) return false;
    for (std::size_t i = 1; i < map.size(); ++i) {
        if (map[i] != map[0] + static_cast<int>(i)) return false;
    }
    return true;
}

template <class Op>
void CombineWith(const std::uint32_t* source, std::uint32_t* destination, std::size_t count, bool holes, Op op) {
    if (holes) {
        for (std::size_t i = 0; i < count; ++i) {
            if ((source[i] & kUndefinedPixel) == 0) destination[i] = op(source[i], destination[i]) & kWhite;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) destination[i] = op(source[i], destination[i]) & kWhite;
}

void CombineRow(std::uint8_t code, std::uint32_t pattern, const std::uint32_t* source, std::uint32_t* destination,
                std::size_t count, bool holes) {
    using P = std::uint32_t;
    switch (code) {
        case RopCode(SRCCOPY): CombineWith(source, destination, count, holes, [](P s, P) { return s; }); break;
        case RopCode(SRCINVERT): CombineWith(source, destination, count, holes, [](P s, P d) { return s ^ d; }); break;
        case RopCode(SRCAND): CombineWith(source, destination, count, holes, [](P s, P d) { return s & d; }); break;
        case RopCode(SRCPAINT): CombineWith(source, destination, count, holes, [](P s, P d) { return s | d; }); break;
        case RopCode(NOTSRCCOPY): CombineWith(source, destination, count, holes, [](P s, P) { return ~s; }); break;
        default:
            CombineWith(source, destination, count, holes,
                        [code, pattern](P s, P d) { return ApplyRop(code, pattern, s, d); });
            break;
    }
}

void FillRow(std::uint8_t code, std::uint32_t pattern, std::uint32_t* destination, std::size_t count) {
    switch (code) {
        case RopCode(PATCOPY): std::fill_n(destination, count, pattern); break;
        case RopCode(BLACKNESS): std::fill_n(destination, count, kBlack); break;
        case RopCode(WHITENESS): std::fill_n(destination, count, kWhite); break;
        case RopCode(DSTINVERT):
            for (std::size_t i = 0; i < count; ++i) destination[i] ^= kWhite;
            break;
        case RopCode(PATINVERT):
            for (std::size_t i = 0; i < count; ++i) destination[i] ^= pattern;
            break;
        default:
            for (std::size_t i = 0; i < count; ++i) destination[i] = ApplyRop(code, pattern, 0, destination[i]);
            break;
    }
}

// The source pixel of each destination pixel; kUndefinedPixel where there is none.
void Gather(const std::uint32_t* sourcePixels, const std::vector<int>& columnMap, std::uint32_t* out) {
    for (std::size_t i = 0; i < columnMap.size(); ++i) {
        const int x = columnMap[i];
        out[i] = x < 0 ? kUndefinedPixel : sourcePixels[x];
    }
}

// Gather for a column map without holes: no test per pixel. With `streaming`, the pixels are
// written around the caches: a destination far larger than the caches would otherwise be read
// into them line by line only to be overwritten, which costs as much memory traffic as the
// writing itself.
//
// `nextSourcePixels`, when not null, is the source row that the next destination row reads: its
// pixels are asked for while this row is gathered, a row's time ahead. The processor's own
// prefetching follows each row only once it has been read for a while, and then stops at its end.
void GatherInside(const std::uint32_t* sourcePixels, const std::vector<int>& columnMap, bool streaming,
                  const std::uint32_t* nextSourcePixels, std::uint32_t* out) {
    const int* map = columnMap.data();
    const std::size_t count = columnMap.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels go out in one store, which halves the time where stores are the bottleneck.
    // Streaming stores need a 16-byte boundary; the pixels before it go one by one.
    auto pixel = [&](std::size_t at) { return static_cast<int>(sourcePixels[map[at]]); };
    if (streaming) {
        for (; i < count && (reinterpret_cast<std::uintptr_t>(out + i) & 15u) != 0; ++i) out[i] = sourcePixels[map[i]];
    }
    for (; i + 4 <= count; i += 4) {
        if (nextSourcePixels != nullptr)
            _mm_prefetch(reinterpret_cast<const char*>(nextSourcePixels + map[i]), _MM_HINT_T0);
        const __m128i four = _mm_setr_epi32(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3));
        if (streaming) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), four);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
        }
    }
#endif
    for (; i < count; ++i) out[i] = sourcePixels[map[i]];
}

// Source colours as a monochrome destination takes them.
void ToBlackAndWhite(std::vector<std::uint32_t>& pixels) {
    for (std::uint32_t& pixel : pixels) {
        if ((pixel & kUndefinedPixel) == 0) pixel = ColourFromMono(MonoFromColour(pixel));
    }
}

// A destination row as mutable XRGB: the row itself, or for monochrome a copy stored back after.
class RowAccess {
public:
    explicit RowAccess(Surface& surface) : surface_(surface) {}
    std::uint32_t* Load(int y) {
        if (!surface_.IsMonochrome()) return surface_.XrgbRow(y);
        scratch_.resize(static_cast<std::size_t>(surface_.Width()));
        const std::uint8_t* bits = surface_.MonoRow(y);
        for (std::size_t x = 0; x < scratch_.size(); ++x) scratch_[x] = ColourFromMono(bits[x]);
        return scratch_.data();
    }
    void Store(int y) {
        if (surface_.IsMonochrome()) surface_.StoreRow(y, scratch_.data());
    }

private:
    Surface& surface_;
    std::vector<std::uint32_t> scratch_;
};

// Whether the operation leaves a black pixel as it is (it writes black over black).
bool KeepsBlack(const BlitJob& job, std::uint32_t pattern) {
    std::uint32_t pixel = kBlack;
    FillRow(job.rop, pattern, &pixel, 1);
    return job.destination->IsMonochrome() ? MonoFromColour(pixel) == 0 : pixel == kBlack;
}

void RunPatternBlit(const BlitJob& job, const AxisSpan& columns, const AxisSpan& rows, std::uint32_t pattern) {
    // Filling a surface that is all black with black (a new window's black background) changes
    // nothing: its memory is left untouched.
    if (job.destination->AllZero() && KeepsBlack(job, pattern)) return;
    RowAccess access(*job.destination);
    for (int y = rows.first; y < rows.end; ++y) {
        std::uint32_t* row = access.Load(y);
        FillRow(job.rop, pattern, row + columns.first, static_cast<std::size_t>(columns.Size()));
        access.Store(y);
    }
}

// Destinations of this many bytes are written with streaming stores: about a cache's worth.
constexpr std::size_t kStreamingBytes = std::size_t{16} << 20;

// The source row that destination row i + 1 reads, when it is another than row i's and comes
// from a true-colour source too large to stay in the caches; null otherwise.
const std::uint32_t* NextSourceRow(const Surface& source, const std::vector<int>& rowMap, std::size_t i) {
    const std::size_t sourceBytes =
        static_cast<std::size_t>(source.Width()) * static_cast<std::size_t>(source.Height()) * sizeof(std::uint32_t);
    if (source.IsMonochrome() || sourceBytes < kStreamingBytes || i + 1 >= rowMap.size() || rowMap[i + 1] < 0 ||
        rowMap[i + 1] == rowMap[i]) {
        return nullptr;
    }
    return source.XrgbRow(rowMap[i + 1]);
}

#if defined(__x86_64__)
// Gather for a stretch up: each four neighbouring destination pixels come from at most four
// neighbouring source pixels, so one 16-byte load of those and one byte shuffle (SSSE3) give all
// four, where gathering them takes four loads and three shuffles. The loads and shuffles are
// worked out once a blit.
class ShuffledGather {
public:
    // The leading fours that fit one load each go by shuffle, the rest one by one. Usable() only
    // when `wanted`, where the processor has the shuffle and some fours fit.
    ShuffledGather(const std::vector<int>& columnMap, int sourceWidth, bool wanted) : map_(columnMap) {
        if (!wanted || !core::HasSsse3()) return;
        for (std::size_t i = 0; i + 4 <= map_.size(); i += 4) {
            const auto [lowest, highest] = std::minmax({map_[i], map_[i + 1], map_[i + 2], map_[i + 3]});
            if (highest - lowest > 3 || lowest + 4 > sourceWidth) break;
            loads_.push_back(lowest);
            Shuffle& shuffle = shuffles_.emplace_back();
            for (std::size_t k = 0; k < 16; ++k) {
                shuffle[k] = static_cast<std::uint8_t>(4 * (map_[i + k / 4] - lowest) + static_cast<int>(k % 4));
            }
        }
    }
    bool Usable() const { return !loads_.empty(); }

    [[gnu::target("ssse3")]] void Row(const std::uint32_t* sourcePixels, std::uint32_t* out) const {
        // In locals, which the stores cannot alias.
        const int* loads = loads_.data();
        const Shuffle* shuffles = shuffles_.data();
        const std::size_t groups = loads_.size();
        for (std::size_t group = 0; group < groups; ++group) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourcePixels + loads[group]));
            const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles[group].data()));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * group), _mm_shuffle_epi8(four, shuffle));
        }
        for (std::size_t i = 4 * groups; i < map_.size(); ++i) out[i] = sourcePixels[map_[i]];
    }

private:
    using Shuffle = std::array<std::uint8_t, 16>;
    const std::vector<int>& map_;
    std::vector<int> loads_;  // the first source pixel of each four
    std::vector<Shuffle> shuffles_;
};
#else
class ShuffledGather {
public:
    ShuffledGather(const std::vector<int>&, int, bool) {}
    bool Usable() const { return false; }
    void Row(const std::uint32_t*, std::uint32_t*) const {}
};
#endif

// A plain copy into true colour, with every mapped pixel inside the source: source pixels go
// straight into the destination rows. Rows that repeat the previous source row (stretching up)
// are copied from the destination row just made, which is cheaper than gathering again.
void RunCopyBlit(Surface& destination, const Surface& source, int firstColumn, const std::vector<int>& columnMap,
                 int firstRow, const std::vector<int>& rowMap) {
    const bool consecutive = IsConsecutive(columnMap);
    const std::size_t count = columnMap.size();
    const bool streaming = count * rowMap.size() * sizeof(std::uint32_t) >= kStreamingBytes;
    const ShuffledGather shuffled(columnMap, source.Width(), !consecutive && !streaming && !source.IsMonochrome());
    std::vector<std::uint32_t> sourceScratch;
    int previousSourceRow = -1;
    const std::uint32_t* previousRow = nullptr;
    for (std::size_t i = 0; i < rowMap.size(); ++i) {
        const int sourceRow = rowMap[i];
        if (sourceRow < 0) continue;
        std::uint32_t* row = destination.XrgbRow(firstRow + static_cast<int>(i)) + firstColumn;
        if (sourceRow == previousSourceRow) {
            CopyPixels(previousRow, row, count);
        } else {
            const std::uint32_t* sourcePixels = source.RowAsXrgb(sourceRow, sourceScratch);
            if (consecutive) {
                CopyPixels(sourcePixels + columnMap[0], row, count);
            } else if (shuffled.Usable()) {
                shuffled.Row(sourcePixels, row);
            } else {
                GatherInside(sourcePixels, columnMap, streaming, NextSourceRow(source, rowMap, i), row);
            }
        }
        previousSourceRow = sourceRow;
        previousRow = row;
    }
#if defined(__SSE2__)
    if (streaming) _mm_sfence();  // the streamed pixels are in memory before anyone reads them
#endif
}

void RunSourceBlit(const BlitJob& job, const Surface& source, const AxisSpan& columns, const AxisSpan& rows,
                   std::uint32_t pattern) {
    Surface& destination = *job.destination;
    const bool mirrorX = (job.to.width < 0) != (job.from.width < 0);
    const bool mirrorY = (job.to.height < 0) != (job.from.height < 0);
    const std::vector<int> columnMap = MapAxis(columns, job.from.x, job.from.width, mirrorX, source.Width());
    const std::vector<int> rowMap = MapAxis(rows, job.from.y, job.from.height, mirrorY, source.Height());
    const bool consecutive = IsConsecutive(columnMap);
    const bool holes = job.source_has_holes || std::find(columnMap.begin(), columnMap.end(), -1) != columnMap.end();
    const bool mono = destination.IsMonochrome();
    // A plain copy into true colour writes source pixels straight into the destination row.
    const bool plainCopy = job.rop == RopCode(SRCCOPY) && !mono && !holes;
    const std::size_t count = static_cast<std::size_t>(columns.Size());

    if (plainCopy) {
        RunCopyBlit(destination, source, columns.first, columnMap, rows.first, rowMap);
        return;
    }
    RowAccess access(destination);
    std::vector<std::uint32_t> sourceScratch;
    std::vector<std::uint32_t> gathered(count);
    for (int y = rows.first; y < rows.end; ++y) {
        const int sourceRow = rowMap[static_cast<std::size_t>(y - rows.first)];
        if (sourceRow < 0) continue;
        std::uint32_t* row = access.Load(y) + columns.first;
        const std::uint32_t* sourcePixels = source.RowAsXrgb(sourceRow, sourceScratch);
        if (consecutive && !mono) {
            // Unscaled rows into true colour combine straight from the source row.
            CombineRow(job.rop, pattern, sourcePixels + columnMap[0], row, count, holes);
        } else {
            Gather(sourcePixels, columnMap, gathered.data());
            if (mono) ToBlackAndWhite(gathered);
            CombineRow(job.rop, pattern, gathered.data(), row, count, holes);
        }
        access.Store(y);
    }
}

}  // namespace

void RunBlit(const BlitJob& job) {
    Surface& destination = *job.destination;
    if (job.hollow_pattern && RopUsesPattern(job.rop)) return;
    const AxisSpan columns =
        ClipAxis(job.to.x, job.to.width, std::max(job.clip.left, 0), std::min(job.clip.right, destination.Width()));
    const AxisSpan rows =
        ClipAxis(job.to.y, job.to.height, std::max(job.clip.top, 0), std::min(job.clip.bottom, destination.Height()));
    if (columns.Size() <= 0 || rows.Size() <= 0) return;
    const std::uint32_t pattern =
        destination.IsMonochrome() ? ColourFromMono(MonoFromColour(job.pattern)) : job.pattern;
    if (job.source == nullptr) {
        RunPatternBlit(job, columns, rows, pattern);
        return;
    }
    if (job.from.width == 0 || job.from.height == 0) return;
    // Drawing a surface onto itself reads from a copy, so that overlapping rectangles work.
    std::optional<Surface> copy;
    if (job.source == &destination) copy = destination;
    RunSourceBlit(job, copy ? *copy : *job.source, columns, rows, pattern);
}

}  // namespace platform::gdi
