// The run-length decoder of BI_RLE8 and BI_RLE4 streams, writing through one bounded canvas.
#include "gdi/rle.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/byte_reader.h"
#include "gdi/colour_permutes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace platform::gdi {
namespace {

// The bytes that an absolute run of `count` pixels takes in the stream: packed like uncompressed
// pixels (RLE4: two to a byte, the high nibble first), then padded to 16 bits.
template <DWORD kCompression>
constexpr std::size_t AbsoluteRunBytes(std::size_t count) {
    return kCompression == BI_RLE8 ? count : (count + 1) / 2;
}
constexpr std::size_t Padded(std::size_t bytes) { return bytes + (bytes & 1u); }

// Which rows of the picture a canvas holds, and where its position starts: the whole picture
// from its start, or a band of rows decoded after those below it, from where the band below left
// the position (on a row of this band or above it, which the caller sees to).
struct CanvasPlace {
    int height;     // the picture's rows
    int first = 0;  // the canvas's bottom row in the picture, counted from the bottom
    int row = 0;    // the position's row, counted from the bottom
    std::size_t x = 0;
};

// The decoder's position and the one place where it writes pixels. The position only ever
// moves forward (right along a row, then up), so the pixels that the stream skips are filled with
// the undefined value as the position passes them: each pixel of the target is written exactly
// once, and the target need not be cleared before decoding. `Rows` gives the target's rows of
// `Pixel`, top row first; `Lookup` turns a pixel value, or a row of them, into what the target
// holds. A move to a row above the canvas (when it holds a band) ends the canvas's decoding with
// the position left there, its rows all written, for the band above to go on from.
template <class Rows, class Lookup>
class RleCanvas {
public:
    using Pixel = std::remove_pointer_t<decltype(std::declval<const Rows&>().Row(0))>;

    RleCanvas(Rows rows, Lookup lookup, Pixel undefined, CanvasPlace place)
        : rows_(rows),
          lookup_(lookup),
          undefined_(undefined),
          width_(static_cast<std::size_t>(rows.width)),
          height_(place.height),
          first_(place.first),
          limit_(place.first + rows.height),
          x_(place.x),
          row_(place.row) {
        for (int skipped = first_; skipped < row_; ++skipped) std::fill_n(RowPixels(skipped), width_, undefined_);
        row_pixels_ = RowPixels(row_);
        for (unsigned byte = 0; byte < nibble_pairs_.size(); ++byte) {
            nibble_pairs_[byte] = PairWord(Colour(byte >> 4u), Colour(byte & 0x0Fu));
        }
    }
    RleCanvas(Rows rows, Lookup lookup, Pixel undefined)
        : RleCanvas(rows, lookup, undefined, CanvasPlace{rows.height}) {}

    // Where the next `count` pixels go, after the pixels skipped before them have been filled:
    // the part of them that fits in the row (a run past the row's end loses the rest).
    std::span<Pixel> Take(std::size_t count) {
        const std::size_t fits = std::min(count, width_ - x_);
        FillRow(filled_, x_);
        std::span<Pixel> pixels(row_pixels_ + x_, fits);
        x_ += fits;
        filled_ = x_;
        return pixels;
    }

    // Where the next `count` pixels go when the row has room for `room` pixels from the
    // position (`room` >= `count`): the caller may write all `room` of them, as those past the
    // run lie ahead of the position. Null without that room.
    Pixel* TakeWithRoom(std::size_t count, std::size_t room) {
        if (x_ + room > width_) return nullptr;
        FillRow(filled_, x_);
        Pixel* const pixels = row_pixels_ + x_;
        x_ += count;
        filled_ = x_;
        return pixels;
    }

    // `count` pixels alternating `first` and `second` (the same for RLE8), clipped at the row's end.
    void PutRun(std::size_t count, Pixel first, Pixel second) {
        const auto pixels = Take(count);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i & 1u) == 0 ? first : second;
    }

    // Puts the encoded runs that follow in `stream` for as long as the row has room to spare
    // after them, and reads the next code: false at the end of the stream.
    //
    // Most runs are short and of any length, so a loop of single pixels would mispredict its end
    // at nearly every run. Where the row has room past the run, whole blocks go out instead, the
    // last one reaching past the run's end: those pixels lie ahead of the position, so what
    // follows overwrites them. The position and the reader are held in locals meanwhile, which
    // the stores of pixels cannot alias: they stay in registers.
    template <DWORD kCompression>
    bool PutRunsWithRoom(core::ByteReader& stream, std::uint8_t& first, std::uint8_t& second) {
        core::ByteReader in = stream;
        Pixel* const row = row_pixels_;
        std::size_t x = x_;
        FillRow(filled_, x);
        bool more = false;
        while ((more = in.u8(first) && in.u8(second)) && first != kRleEscape && x + first + kBlockPixels <= width_) {
            const std::uint64_t word =
                kCompression == BI_RLE8 ? PairWord(Colour(second), Colour(second)) : NibblePair(second);
            StoreBlocks(reinterpret_cast<std::uint8_t*>(row + x), first, word);
            x += first;
        }
        x_ = x;
        filled_ = x;
        stream = in;
        return more;
    }

    // Puts the codes that follow in `stream` for as long as they are encoded runs, absolute runs
    // or ends of line that the image has room for, and reads the next code: false at the end of
    // the stream. Where the colours come through the byte permutes, every such code is handled
    // here, by vector stores; elsewhere only encoded runs where the row has room to spare.
    template <DWORD kCompression>
    bool PutCodes(core::ByteReader& stream, std::uint8_t& first, std::uint8_t& second) {
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Pixel, std::uint32_t> && std::is_same_v<Lookup, ColourLookup>) {
            if (const std::uint8_t* planes = lookup_.PermutePlanes()) {
                return PutCodesByPermutes<kCompression>(stream, first, second, planes);
            }
        }
#endif
        return PutRunsWithRoom<kCompression>(stream, first, second);
    }

    Pixel Colour(unsigned value) const { return lookup_(value); }
    // `count` pixels of an absolute run from its packed bytes.
    template <DWORD kCompression>
    void LookUpPacked(const std::uint8_t* packed, std::size_t count, Pixel* out) const {
        if constexpr (kCompression == BI_RLE8) {
            lookup_.Row(packed, count, out);
        } else {
            lookup_.NibbleRow(packed, count, out);
        }
    }
    // What the two pixels of an RLE4 byte, high nibble first, hold, repeated across 64 bits.
    std::uint64_t NibblePair(std::uint8_t byte) const { return nibble_pairs_[byte]; }

    // False when the move leaves the image, where decoding ends, or the canvas (LeftCanvas()).
    bool NextLine() { return MoveBy(-static_cast<std::int64_t>(x_), 1); }
    bool MoveBy(std::int64_t right, int up) {
        if (static_cast<std::int64_t>(x_) + right > static_cast<std::int64_t>(width_) || row_ + up >= height_) {
            return false;
        }
        x_ = static_cast<std::size_t>(static_cast<std::int64_t>(x_) + right);
        if (up > 0) {
            FillRow(filled_, width_);
            const int to = row_ + up;
            for (int skipped = row_ + 1; skipped < std::min(to, limit_); ++skipped) {
                std::fill_n(RowPixels(skipped), width_, undefined_);
            }
            row_ = to;
            filled_ = 0;
            if (to >= limit_) return false;
            row_pixels_ = RowPixels(row_);
        }
        return true;
    }
    // The position moved to a row above the canvas, every row of which is written.
    bool LeftCanvas() const { return row_ >= limit_; }
    int Row() const { return row_; }
    std::size_t Column() const { return x_; }
    // Fills whatever the stream did not reach.
    void Finish() {
        FillRow(filled_, width_);
        for (int rest = row_ + 1; rest < limit_; ++rest) std::fill_n(RowPixels(rest), width_, undefined_);
    }

private:
#if defined(__x86_64__)
    // PutCodes() with the colour table in registers: encoded runs as vectors of 16 pixels,
    // absolute runs through the permutes 64 values a step, and ends of line, all in one loop,
    // clipped at the row's end without a slower way near it (a loop per pixel there mispredicted
    // its end at nearly every code). The codes left to the caller are deltas, ends of bitmap, an
    // end of line on the last row, and runs the stream stops inside.
    template <DWORD kCompression>
    ORX_PERMUTES bool PutCodesByPermutes(core::ByteReader& stream, std::uint8_t& first, std::uint8_t& second,
                                         const std::uint8_t* planeBytes) {
        const permutes::Planes planes = permutes::LoadPlanes(planeBytes);
        std::span<const std::uint8_t> rest;
        stream.peek(stream.remaining(), rest);
        const std::uint8_t* const begin = rest.data();
        const std::uint8_t* const end = begin + rest.size();
        const std::uint8_t* at = begin;
        // In locals, which the stores of pixels cannot alias.
        Pixel* row = row_pixels_;
        std::size_t x = x_;
        const std::size_t width = width_;
        FillRow(filled_, x);
        bool more = false;
        std::uint8_t code = 0;
        std::uint8_t value = 0;
        while (end - at >= 2) {
            code = at[0];
            value = at[1];
            at += 2;
            // The position runs on past the row's end, which the clipped counts below make up for:
            // so each code adds to it without waiting for the clipping of the code before.
            const std::size_t placed = std::min(x, width);
            Pixel* const out = row + placed;
            const std::size_t room = width - placed;
            if (code != kRleEscape) {
                const __m512i pattern = kCompression == BI_RLE8
                                            ? _mm512_set1_epi32(static_cast<int>(lookup_(value)))
                                            : _mm512_set1_epi64(static_cast<long long>(nibble_pairs_[value]));
                const std::size_t count = std::min<std::size_t>(code, room);
                StoreRun(out, count, room, pattern);
                x += code;
            } else if (value > kRleDelta) {
                const std::size_t padded = Padded(AbsoluteRunBytes<kCompression>(value));
                if (static_cast<std::size_t>(end - at) < padded) {
                    more = true;  // the stream stops inside the run or its padding
                    break;
                }
                const std::size_t count = std::min<std::size_t>(value, room);
                if (kCompression == BI_RLE8) {
                    permutes::LookUpRow(planes, at, count, out);
                } else {
                    permutes::LookUpNibbleRow(planes, at, count, out);
                }
                x += value;
                at += padded;
            } else if (value == kRleEndOfLine && row_ + 1 < limit_) {
                StoreRun(out, room, room, _mm512_set1_epi32(static_cast<int>(undefined_)));
                ++row_;
                row = RowPixels(row_);
                x = 0;
            } else {
                more = true;
                break;
            }
        }
        first = code;
        second = value;
        row_pixels_ = row;
        x_ = std::min(x, width);
        filled_ = x_;
        stream.skip(static_cast<std::size_t>(at - begin));
        return more;
    }

    // `count` pixels of a repeating pattern of 16 where the row has `room` pixels from `at`. Where
    // the room allows, whole vectors go out, the last one reaching past the run: those pixels
    // lie ahead of the position, so what follows overwrites them. Near the row's end, masked
    // stores touch no pixel past the run.
    ORX_PERMUTES static void StoreRun(Pixel* at, std::size_t count, std::size_t room, __m512i pattern) {
        if (count + 15 <= room) [[likely]] {
            _mm512_storeu_si512(at, pattern);
            for (std::size_t done = 16; done < count; done += 16) _mm512_storeu_si512(at + done, pattern);
            return;
        }
        _mm512_mask_storeu_epi32(at, Lanes(count), pattern);
        for (std::size_t done = 16; done < count; done += 16) {
            _mm512_mask_storeu_epi32(at + done, Lanes(count - done), pattern);
        }
    }
    static __mmask16 Lanes(std::size_t count) {
        return static_cast<__mmask16>(permutes::FirstBits(std::min<std::size_t>(count, 16)));
    }
#endif

    // Blocks of 32 bytes: the run's pair of pixels repeated.
    static constexpr std::size_t kBlockPixels = 32 / sizeof(Pixel);

    // The pair of pixels repeated across 64 bits.
    static std::uint64_t PairWord(Pixel first, Pixel second) {
        const Pixel pair[2] = {first, second};
        std::uint64_t word = 0;
        for (std::size_t at = 0; at < sizeof word; at += sizeof pair) {
            std::memcpy(reinterpret_cast<std::uint8_t*>(&word) + at, pair, sizeof pair);
        }
        return word;
    }

    static void StoreBlocks(std::uint8_t* at, std::size_t count, std::uint64_t word) {
        const std::size_t bytes = count * sizeof(Pixel);
#if defined(__SSE2__)
        const __m128i half = _mm_set1_epi64x(static_cast<long long>(word));
        for (std::size_t done = 0; done < bytes; done += 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + done), half);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + done + 16), half);
        }
#else
        const std::uint64_t block[4] = {word, word, word, word};
        for (std::size_t done = 0; done < bytes; done += 32) std::memcpy(at + done, block, sizeof block);
#endif
    }

    Pixel* RowPixels(int fromBottom) { return rows_.Row(limit_ - 1 - fromBottom); }
    void FillRow(std::size_t from, std::size_t to) {
        if (to > from) std::fill(row_pixels_ + from, row_pixels_ + to, undefined_);
    }

    Rows rows_;
    Lookup lookup_;
    Pixel undefined_;
    std::size_t width_;
    int height_;  // the picture's rows, of which the canvas holds first_ .. limit_ - 1
    int first_;
    int limit_;
    Pixel* row_pixels_ = nullptr;
    std::array<std::uint64_t, 256> nibble_pairs_;  // NibblePair() of every byte, worked out once
    std::size_t x_;
    int row_;                 // counted from the bottom of the picture
    std::size_t filled_ = 0;  // pixels of the current row written or filled so far
};

template <class Canvas>
void PutEncodedRun(DWORD compression, unsigned count, std::uint8_t value, Canvas& canvas) {
    if (compression == BI_RLE8) {
        const auto colour = canvas.Colour(value);
        canvas.PutRun(count, colour, colour);
        return;
    }
    // RLE4 alternates the two nibbles' colours.
    canvas.PutRun(count, canvas.Colour(value >> 4u), canvas.Colour(value & 0x0Fu));
}

// Most absolute runs are of a few pixels, and a loop over them would mispredict its end at
// nearly every run. So a run of up to this many pixels goes out as this many, unrolled, where
// the row has room and the stream has the bytes for them.
constexpr std::size_t kShortRun = 8;

// A short absolute run as kShortRun pixels: false when there is no room or too few bytes.
template <DWORD kCompression, class Canvas>
bool PutShortAbsoluteRun(std::size_t count, core::ByteReader& in, Canvas& canvas) {
    using Pixel = typename Canvas::Pixel;
    std::span<const std::uint8_t> ahead;
    if (count > kShortRun || !in.peek(kShortRun, ahead)) return false;
    Pixel* const out = canvas.TakeWithRoom(count, kShortRun);
    if (out == nullptr) return false;
    if constexpr (kCompression == BI_RLE8) {
        // Loaded before any is stored, which the compiler could not do for fear of aliasing.
        Pixel pixels[kShortRun];
        for (std::size_t i = 0; i < kShortRun; ++i) pixels[i] = canvas.Colour(ahead[i]);
        std::memcpy(out, pixels, sizeof pixels);
    } else {
        std::uint64_t pairs[kShortRun / 2];
        for (std::size_t i = 0; i < kShortRun / 2; ++i) pairs[i] = canvas.NibblePair(ahead[i]);
        for (std::size_t i = 0; i < kShortRun / 2; ++i) std::memcpy(out + 2 * i, &pairs[i], 2 * sizeof(Pixel));
    }
    in.skip(Padded(AbsoluteRunBytes<kCompression>(count)));  // within the kShortRun bytes
    return true;
}

// An absolute run of `count` pixels, clipped at the row's end: false when the stream stops
// inside it (the pixels that are there are put).
template <DWORD kCompression, class Canvas>
bool PutAbsoluteRun(std::size_t count, core::ByteReader& in, Canvas& canvas) {
    if (PutShortAbsoluteRun<kCompression>(count, in, canvas)) return true;
    const std::size_t bytes = AbsoluteRunBytes<kCompression>(count);
    std::span<const std::uint8_t> packed;
    const bool complete = in.span(std::min(bytes, in.remaining()), packed) && packed.size() == bytes;
    const std::size_t present = kCompression == BI_RLE8 ? packed.size() : std::min(count, 2 * packed.size());
    const auto pixels = canvas.Take(present);
    canvas.template LookUpPacked<kCompression>(packed.data(), pixels.size(), pixels.data());
    if (!complete) return false;
    if ((bytes & 1u) != 0) in.skip(1);  // the padding may be missing at the very end
    return true;
}

// One code that is not an encoded run: false when decoding ends with it.
template <DWORD kCompression, class Canvas>
bool PutEscape(std::uint8_t code, core::ByteReader& in, Canvas& canvas) {
    switch (code) {
        case kRleEndOfLine: return canvas.NextLine();
        case kRleEndOfBitmap: return false;
        case kRleDelta: {
            std::uint8_t right = 0;
            std::uint8_t up = 0;
            return in.u8(right) && in.u8(up) && canvas.MoveBy(right, up);
        }
        default: return PutAbsoluteRun<kCompression>(code, in, canvas);
    }
}

// Runs the codes of the stream from `at` until its end, an end of bitmap, or a move out of the
// image or the canvas, and returns where in the stream the codes stopped. The compression is a
// constant here, so that each loop holds the code of one alone.
template <DWORD kCompression, class Canvas>
std::size_t RunCodes(std::span<const std::uint8_t> stream, std::size_t at, Canvas& canvas) {
    core::ByteReader in(stream);
    in.seek(at);
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    while (canvas.template PutCodes<kCompression>(in, first, second)) {
        if (first != kRleEscape) {
            PutEncodedRun(kCompression, first, second, canvas);
        } else if (second > kRleDelta) {
            // The most common escapes here, rather than behind the switch of PutEscape.
            if (!PutAbsoluteRun<kCompression>(second, in, canvas)) break;
        } else if (second == kRleEndOfLine) {
            if (!canvas.NextLine()) break;
        } else if (!PutEscape<kCompression>(second, in, canvas)) {
            break;
        }
    }
    return in.position();
}

template <class Canvas>
std::size_t RunCodes(DWORD compression, std::span<const std::uint8_t> stream, std::size_t at, Canvas& canvas) {
    return compression == BI_RLE8 ? RunCodes<BI_RLE8>(stream, at, canvas) : RunCodes<BI_RLE4>(stream, at, canvas);
}

// Decodes the stream, then fills what it did not reach.
template <class Canvas>
void DecodeCodes(DWORD compression, std::span<const std::uint8_t> stream, Canvas canvas) {
    RunCodes(compression, stream, 0, canvas);
    canvas.Finish();
}

// The lookup of a decoder into pixel values: each value is itself.
struct ValuesAsThemselves {
    std::uint8_t operator()(unsigned value) const { return static_cast<std::uint8_t>(value); }
    void Row(const std::uint8_t* values, std::size_t count, std::uint8_t* out) const {
        std::memcpy(out, values, count);
    }
    void NibbleRow(const std::uint8_t* packed, std::size_t count, std::uint8_t* out) const {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(NibbleAt(packed, i));
    }
};

struct SurfaceRows {
    Surface* surface;
    int width;
    int height;
    std::uint32_t* Row(int y) const { return surface->XrgbRow(y); }
};

}  // namespace

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, Surface& out) {
    DecodeCodes(compression, stream,
                RleCanvas(SurfaceRows{&out, out.Width(), out.Height()}, ColourLookup(colours), undefined));
}

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, PixelRows<std::uint32_t> out) {
    DecodeCodes(compression, stream, RleCanvas(out, ColourLookup(colours), undefined));
}

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourLookup& lookup,
               std::uint32_t undefined, PixelRows<std::uint32_t> out) {
    DecodeCodes(compression, stream, RleCanvas(out, lookup, undefined));
}

void DecodeRleIndices(DWORD compression, std::span<const std::uint8_t> stream, PixelRows<std::uint8_t> out) {
    DecodeCodes(compression, stream, RleCanvas(out, ValuesAsThemselves{}, std::uint8_t{0}));
}

void DecodeRleIndexBand(DWORD compression, std::span<const std::uint8_t> stream, int height, RleBandPosition& from,
                        PixelRows<std::uint8_t> out) {
    const int first = from.rows_done;
    const int limit = first + out.height;
    from.rows_done = limit;
    if (from.ended || from.row >= limit) {
        // Nothing of the stream lands in this band: a move jumped over it, or decoding ended below.
        for (int y = 0; y < out.height; ++y) std::fill_n(out.Row(y), out.width, std::uint8_t{0});
        return;
    }
    RleCanvas canvas(out, ValuesAsThemselves{}, std::uint8_t{0}, CanvasPlace{height, first, from.row, from.column});
    from.position = RunCodes(compression, stream, from.position, canvas);
    from.row = canvas.Row();
    from.column = canvas.Column();
    if (!canvas.LeftCanvas()) {
        canvas.Finish();
        from.ended = true;
    }
}

}  // namespace platform::gdi
