// The run-length decoder: an explicit state machine writing through one bounded canvas.
#include "gdi/rle.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/byte_reader.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace platform::gdi {
namespace {

// The decoder's position and the one place where it writes pixels. The position only ever
// moves forward (right along a row, then up), so the pixels that the stream skips are filled with
// the undefined value as the position passes them: each pixel of the target is written exactly
// once, and the target need not be cleared before decoding. `Rows` gives the target's rows of
// `Pixel`, top row first; `Lookup` turns a pixel value, or a row of them, into what the target
// holds.
template <class Rows, class Lookup>
class RleCanvas {
public:
    using Pixel = std::remove_pointer_t<decltype(std::declval<const Rows&>().Row(0))>;

    RleCanvas(Rows rows, Lookup lookup, Pixel undefined)
        : rows_(rows),
          lookup_(lookup),
          undefined_(undefined),
          width_(static_cast<std::size_t>(rows.width)),
          row_pixels_(RowPixels(0)) {
        for (unsigned byte = 0; byte < nibble_pairs_.size(); ++byte) {
            nibble_pairs_[byte] = PairWord(Colour(byte >> 4u), Colour(byte & 0x0Fu));
        }
    }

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

    Pixel Colour(unsigned value) const { return lookup_(value); }
    void LookUpRow(const std::uint8_t* values, std::size_t count, Pixel* out) const { lookup_.Row(values, count, out); }
    // What the two pixels of an RLE4 byte, high nibble first, hold, repeated across 64 bits.
    std::uint64_t NibblePair(std::uint8_t byte) const { return nibble_pairs_[byte]; }

    // False when the move leaves the image: decoding ends there.
    bool NextLine() { return MoveBy(-static_cast<std::int64_t>(x_), 1); }
    bool MoveBy(std::int64_t right, int up) {
        if (static_cast<std::int64_t>(x_) + right > static_cast<std::int64_t>(width_) || row_ + up >= rows_.height) {
            return false;
        }
        if (up > 0) {
            FillRow(filled_, width_);
            for (int skipped = row_ + 1; skipped < row_ + up; ++skipped) {
                std::fill_n(RowPixels(skipped), width_, undefined_);
            }
            row_ += up;
            row_pixels_ = RowPixels(row_);
            filled_ = 0;
        }
        x_ = static_cast<std::size_t>(static_cast<std::int64_t>(x_) + right);
        return true;
    }
    // Fills whatever the stream did not reach.
    void Finish() {
        FillRow(filled_, width_);
        for (int rest = row_ + 1; rest < rows_.height; ++rest) std::fill_n(RowPixels(rest), width_, undefined_);
    }

private:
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

    Pixel* RowPixels(int fromBottom) { return rows_.Row(rows_.height - 1 - fromBottom); }
    void FillRow(std::size_t from, std::size_t to) {
        if (to > from) std::fill(row_pixels_ + from, row_pixels_ + to, undefined_);
    }

    Rows rows_;
    Lookup lookup_;
    Pixel undefined_;
    std::size_t width_;
    Pixel* row_pixels_;
    std::array<std::uint64_t, 256> nibble_pairs_;  // NibblePair() of every byte, worked out once
    std::size_t x_ = 0;
    int row_ = 0;             // counted from the bottom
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

// An absolute run: false when the stream stops inside it (the pixels that are there are put).
template <class Canvas>
bool PutAbsoluteRun(DWORD compression, unsigned count, core::ByteReader& in, Canvas& canvas) {
    const std::size_t bytes = compression == BI_RLE8 ? count : (count + 1) / 2;
    std::span<const std::uint8_t> packed;
    const bool complete = in.span(std::min(bytes, in.remaining()), packed) && packed.size() == bytes;
    const std::size_t present =
        compression == BI_RLE8 ? packed.size() : std::min<std::size_t>(count, 2 * packed.size());
    const auto pixels = canvas.Take(present);
    if (compression == BI_RLE8) {
        canvas.LookUpRow(packed.data(), pixels.size(), pixels.data());
    } else {
        // A byte's two pixels at once.
        using Pixel = typename Canvas::Pixel;
        std::size_t i = 0;
        for (; i + 2 <= pixels.size(); i += 2) {
            const std::uint64_t pair = canvas.NibblePair(packed[i / 2]);
            std::memcpy(pixels.data() + i, &pair, 2 * sizeof(Pixel));
        }
        if (i < pixels.size()) pixels[i] = canvas.Colour(packed[i / 2] >> 4u);
    }
    if (!complete) return false;
    if ((bytes & 1u) != 0) in.skip(1);  // the padding may be missing at the very end
    return true;
}

// One code that is not an encoded run: false when decoding ends with it.
template <class Canvas>
bool PutEscape(DWORD compression, std::uint8_t code, core::ByteReader& in, Canvas& canvas) {
    switch (code) {
        case kRleEndOfLine: return canvas.NextLine();
        case kRleEndOfBitmap: return false;
        case kRleDelta: {
            std::uint8_t right = 0;
            std::uint8_t up = 0;
            return in.u8(right) && in.u8(up) && canvas.MoveBy(right, up);
        }
        default: return PutAbsoluteRun(compression, code, in, canvas);
    }
}

// Runs the codes of the stream until its end, an end of bitmap, or a move out of the image.
// The compression is a constant here, so that each loop holds the code of one alone.
template <DWORD kCompression, class Canvas>
void RunCodes(std::span<const std::uint8_t> stream, Canvas& canvas) {
    core::ByteReader in(stream);
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    while (canvas.template PutRunsWithRoom<kCompression>(in, first, second)) {
        if (first != kRleEscape) {
            PutEncodedRun(kCompression, first, second, canvas);
        } else if (!PutEscape(kCompression, second, in, canvas)) {
            break;
        }
    }
}

// Decodes the stream, then fills what it did not reach.
template <class Canvas>
void DecodeCodes(DWORD compression, std::span<const std::uint8_t> stream, Canvas canvas) {
    if (compression == BI_RLE8) {
        RunCodes<BI_RLE8>(stream, canvas);
    } else {
        RunCodes<BI_RLE4>(stream, canvas);
    }
    canvas.Finish();
}

// The lookup of a decoder into pixel values: each value is itself.
struct ValuesAsThemselves {
    std::uint8_t operator()(unsigned value) const { return static_cast<std::uint8_t>(value); }
    void Row(const std::uint8_t* values, std::size_t count, std::uint8_t* out) const {
        std::memcpy(out, values, count);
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

void DecodeRleIndices(DWORD compression, std::span<const std::uint8_t> stream, PixelRows<std::uint8_t> out) {
    DecodeCodes(compression, stream, RleCanvas(out, ValuesAsThemselves{}, std::uint8_t{0}));
}

}  // namespace platform::gdi
