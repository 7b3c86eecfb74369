// The run-length decoder (an explicit state machine writing through one bounded canvas) and encoder.
#include "gdi/rle.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/byte_reader.h"

namespace platform::gdi {
namespace {


// The decoder's position and the one place where it writes pixels. The position only ever
// moves forward (right along a row, then up), so the pixels that the stream skips are filled with
// the undefined value as the position passes them: each pixel of the target is written exactly
// once, and the target need not be cleared before decoding. `Rows` gives the target's rows of
// `Pixel`, top row first; `Lookup` turns a pixel value into what the target holds.
template <class Rows, class Lookup>
class RleCanvas {
public:
    using Pixel = std::remove_pointer_t<decltype(std::declval<const Rows&>().Row(0))>;

    RleCanvas(Rows rows, Lookup lookup, Pixel undefined)
        : rows_(rows), lookup_(lookup), undefined_(undefined), row_pixels_(RowPixels(0)) {}

    // Where the next `count` pixels go, after the pixels skipped before them have been filled:
    // the part of them that fits in the row (a run past the row's end loses the rest).
    std::span<Pixel> Take(std::size_t count) {
        const std::size_t room = static_cast<std::size_t>(rows_.width - x_);
        const std::size_t fits = std::min(count, room);
        FillRow(filled_, x_);
        std::span<Pixel> pixels(row_pixels_ + x_, fits);
        x_ += static_cast<int>(fits);
        filled_ = x_;
        return pixels;
    }
    Pixel Colour(unsigned value) const { return lookup_(value); }

    // False when the move leaves the image: decoding ends there.
    bool NextLine() { return MoveBy(-x_, 1); }
    bool MoveBy(int right, int up) {
        if (x_ + right > rows_.width || row_ + up >= rows_.height) return false;
        if (up > 0) {
            FillRow(filled_, rows_.width);
            for (int skipped = row_ + 1; skipped < row_ + up; ++skipped) {
                std::fill_n(RowPixels(skipped), rows_.width, undefined_);
            }
            row_ += up;
            row_pixels_ = RowPixels(row_);
            filled_ = 0;
        }
        x_ += right;
        return true;
    }
    // Fills whatever the stream did not reach.
    void Finish() {
        FillRow(filled_, rows_.width);
        for (int rest = row_ + 1; rest < rows_.height; ++rest) std::fill_n(RowPixels(rest), rows_.width, undefined_);
    }

private:
    Pixel* RowPixels(int fromBottom) { return rows_.Row(rows_.height - 1 - fromBottom); }
    void FillRow(int from, int to) {
        if (to > from) std::fill(row_pixels_ + from, row_pixels_ + to, undefined_);
    }

    Rows rows_;
    Lookup lookup_;
    Pixel undefined_;
    Pixel* row_pixels_;
    int x_ = 0;
    int row_ = 0;     // counted from the bottom
    int filled_ = 0;  // pixels of the current row written or filled so far
};

template <class Canvas>
void PutEncodedRun(DWORD compression, unsigned count, std::uint8_t value, Canvas& canvas) {
    const auto pixels = canvas.Take(count);
    if (compression == BI_RLE8) {
        std::fill(pixels.begin(), pixels.end(), canvas.Colour(value));
        return;
    }
    // RLE4 alternates the two nibbles' colours.
    const typename Canvas::Pixel colours[2] = {canvas.Colour(value >> 4u), canvas.Colour(value & 0x0Fu)};
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[i & 1u];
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
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (compression == BI_RLE8) {
            pixels[i] = canvas.Colour(packed[i]);
        } else {
            const std::uint8_t pair = packed[i / 2];
            pixels[i] = canvas.Colour((i & 1u) == 0 ? pair >> 4 : pair & 0x0F);
        }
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

// Runs the codes of the stream until its end, an end of bitmap, or a move out of the image,
// then fills what the stream did not reach.
template <class Canvas>
void DecodeCodes(DWORD compression, std::span<const std::uint8_t> stream, Canvas canvas) {
    core::ByteReader in(stream);
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    while (in.u8(first) && in.u8(second)) {
        if (first != kRleEscape) {
            PutEncodedRun(compression, first, second, canvas);
        } else if (!PutEscape(compression, second, in, canvas)) {
            break;
        }
    }
    canvas.Finish();
}

struct SurfaceRows {
    Surface* surface;
    int width;
    int height;
    std::uint32_t* Row(int y) const { return surface->XrgbRow(y); }
};

}  // namespace

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, Surface& out) {
    const auto colourOf = [&colours](unsigned value) { return colours[value]; };
    DecodeCodes(compression, stream, RleCanvas(SurfaceRows{&out, out.Width(), out.Height()}, colourOf, undefined));
}

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, PixelRows<std::uint32_t> out) {
    const auto colourOf = [&colours](unsigned value) { return colours[value]; };
    DecodeCodes(compression, stream, RleCanvas(out, colourOf, undefined));
}

void DecodeRleValues(DWORD compression, std::span<const std::uint8_t> stream, PixelRows<std::uint8_t> out) {
    const auto valueOf = [](unsigned value) { return static_cast<std::uint8_t>(value); };
    DecodeCodes(compression, stream, RleCanvas(out, valueOf, std::uint8_t{0}));
}

namespace {

// The greedy choosers tried on each row: runs at least this long are encoded, and an absolute
// run ends where one begins. Lower thresholds win on rows of short runs, higher ones on noisy rows.
constexpr int kRle8Thresholds[] = {2, 3};
constexpr int kLongestRun = 255;
constexpr int kRle4Thresholds[] = {4, 6};

// Bytes of an absolute run's pixels, padded to 16 bits.
std::size_t AbsoluteBytes(DWORD compression, std::size_t count) {
    const std::size_t packed = compression == BI_RLE8 ? count : (count + 1) / 2;
    return packed + (packed & 1u);
}

// Walks one row by the greedy chooser with the given threshold, handing each code to `codes`:
// Encoded(at, count) and Absolute(at, count). `runs` holds how far an encoded run reaches from
// each pixel.
template <class Codes>
void ChooseCodes(std::span<const std::uint8_t> runs, int threshold, Codes& codes) {
    const std::size_t width = runs.size();
    std::size_t at = 0;
    while (at < width) {
        const std::size_t run = runs[at];
        if (run >= static_cast<std::size_t>(threshold) || width - at < 3) {
            codes.Encoded(at, run);
            at += run;
            continue;
        }
        const std::size_t limit = std::min(width, at + kLongestRun);
        std::size_t end = at + 1;
        while (end < limit && runs[end] < threshold) ++end;
        const std::size_t count = end - at;
        if (count >= 3) {
            codes.Absolute(at, count);
            at = end;
        } else {
            // Too short for an absolute run: one or two pixels as an encoded run.
            const std::size_t first = std::min(run, count);
            codes.Encoded(at, first);
            at += first;
        }
    }
}

// Adds up the bytes of a row's codes, to pick the chooser before anything is written.
struct CodeSize {
    DWORD compression = BI_RLE8;
    std::size_t bytes = 0;
    void Encoded(std::size_t, std::size_t) { bytes += 2; }
    void Absolute(std::size_t, std::size_t count) { bytes += 2 + AbsoluteBytes(compression, count); }
};

// Writes a row's codes into room already made for them.
struct CodeWriter {
    DWORD compression = BI_RLE8;
    const std::uint8_t* pixels = nullptr;
    std::uint8_t* out = nullptr;

    void Encoded(std::size_t at, std::size_t count) {
        std::uint8_t value = pixels[at];
        if (compression == BI_RLE4) {
            const std::uint8_t second = count > 1 ? pixels[at + 1] : 0;
            value = static_cast<std::uint8_t>((pixels[at] << 4) | (second & 0x0F));
        }
        *out++ = static_cast<std::uint8_t>(count);
        *out++ = value;
    }
    void Absolute(std::size_t at, std::size_t count) {
        *out++ = kRleEscape;
        *out++ = static_cast<std::uint8_t>(count);
        const std::size_t bytes = AbsoluteBytes(compression, count);
        if (compression == BI_RLE8) {
            std::memcpy(out, pixels + at, count);
        } else {
            for (std::size_t i = 0; i < count; i += 2) {
                const std::uint8_t low = i + 1 < count ? pixels[at + i + 1] : 0;
                out[i / 2] = static_cast<std::uint8_t>((pixels[at + i] << 4) | (low & 0x0F));
            }
        }
        // The padding byte, where there is one, is left as the zero it was made.
        out += bytes;
    }
};

}  // namespace

void RleRowEncoder::FindRuns(std::span<const std::uint8_t> pixels) {
    const std::size_t width = pixels.size();
    runs_.resize(width);
    if (width == 0) return;
    // Each run follows from the one after it, kept in `run` rather than read back from memory.
    std::uint8_t run = 1;
    auto next = [&run](bool goesOn, std::uint8_t restart) {
        run = goesOn ? static_cast<std::uint8_t>(std::min(run + 1, kLongestRun)) : restart;
        return run;
    };
    runs_[width - 1] = run;
    if (compression_ == BI_RLE8) {
        for (std::size_t i = width - 1; i-- > 0;) runs_[i] = next(pixels[i] == pixels[i + 1], 1);
        return;
    }
    // An alternating run from i goes on as far as the one from i + 1 when pixel i + 2 repeats
    // pixel i; any two pixels make one.
    if (width < 2) return;
    runs_[width - 2] = run = 2;
    for (std::size_t i = width - 2; i-- > 0;) runs_[i] = next(pixels[i] == pixels[i + 2], 2);
}

void RleRowEncoder::AppendRow(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
    FindRuns(pixels);
    std::span<const int> thresholds(compression_ == BI_RLE8 ? kRle8Thresholds : kRle4Thresholds);
    int best = thresholds[0];
    std::size_t bestBytes = 0;
    for (const int threshold : thresholds) {
        CodeSize size{compression_};
        ChooseCodes(runs_, threshold, size);
        if (threshold == thresholds[0] || size.bytes < bestBytes) {
            best = threshold;
            bestBytes = size.bytes;
        }
    }
    const std::size_t start = out.size();
    out.resize(start + bestBytes + 2);  // zero-filled: the padding and the end of line
    CodeWriter writer{compression_, pixels.data(), out.data() + start};
    ChooseCodes(runs_, best, writer);
}

void AppendRleEnd(std::vector<std::uint8_t>& out) {
    out.push_back(kRleEscape);
    out.push_back(kRleEndOfBitmap);
}

}  // namespace platform::gdi
