// The run-length decoder (an explicit state machine writing through one bounded canvas) and encoder.
#include "gdi/rle.h"

#include <algorithm>

#include "core/byte_reader.h"

namespace platform::gdi {
namespace {

constexpr std::uint8_t kEscape = 0;
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;
constexpr int kLongestRun = 255;

// The decoder's position and the one place where it writes pixels. The position only ever
// moves forward (right along a row, then up), so the pixels that the stream skips are filled with
// the undefined value as the position passes them: each pixel of the surface is written exactly
// once, and the surface need not be cleared before decoding.
class RleCanvas {
public:
    RleCanvas(Surface& surface, const ColourTable& colours, std::uint32_t undefined)
        : surface_(surface), colours_(colours), undefined_(undefined), row_pixels_(RowPixels(0)) {}

    // Where the next `count` pixels go, after the pixels skipped before them have been filled:
    // the part of them that fits in the row (a run past the row's end loses the rest).
    std::span<std::uint32_t> Take(std::size_t count) {
        const std::size_t room = static_cast<std::size_t>(surface_.Width() - x_);
        const std::size_t fits = std::min(count, room);
        FillRow(filled_, x_);
        std::span<std::uint32_t> pixels(row_pixels_ + x_, fits);
        x_ += static_cast<int>(fits);
        filled_ = x_;
        return pixels;
    }
    std::uint32_t Colour(unsigned value) const { return colours_[value]; }

    // False when the move leaves the image: decoding ends there.
    bool NextLine() { return MoveBy(-x_, 1); }
    bool MoveBy(int right, int up) {
        if (x_ + right > surface_.Width() || row_ + up >= surface_.Height()) return false;
        if (up > 0) {
            FillRow(filled_, surface_.Width());
            for (int skipped = row_ + 1; skipped < row_ + up; ++skipped) {
                std::fill_n(RowPixels(skipped), surface_.Width(), undefined_);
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
        FillRow(filled_, surface_.Width());
        for (int rest = row_ + 1; rest < surface_.Height(); ++rest) {
            std::fill_n(RowPixels(rest), surface_.Width(), undefined_);
        }
    }

private:
    std::uint32_t* RowPixels(int fromBottom) { return surface_.XrgbRow(surface_.Height() - 1 - fromBottom); }
    void FillRow(int from, int to) {
        if (to > from) std::fill(row_pixels_ + from, row_pixels_ + to, undefined_);
    }

    Surface& surface_;
    const ColourTable& colours_;
    std::uint32_t undefined_;
    std::uint32_t* row_pixels_;
    int x_ = 0;
    int row_ = 0;     // counted from the bottom
    int filled_ = 0;  // pixels of the current row written or filled so far
};

void PutEncodedRun(DWORD compression, unsigned count, std::uint8_t value, RleCanvas& canvas) {
    const std::span<std::uint32_t> pixels = canvas.Take(count);
    if (compression == BI_RLE8) {
        std::fill(pixels.begin(), pixels.end(), canvas.Colour(value));
        return;
    }
    // RLE4 alternates the two nibbles' colours.
    const std::uint32_t colours[2] = {canvas.Colour(value >> 4u), canvas.Colour(value & 0x0Fu)};
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[i & 1u];
}

// An absolute run: false when the stream stops inside it (the pixels that are there are put).
bool PutAbsoluteRun(DWORD compression, unsigned count, core::ByteReader& in, RleCanvas& canvas) {
    const std::size_t bytes = compression == BI_RLE8 ? count : (count + 1) / 2;
    std::span<const std::uint8_t> packed;
    const bool complete = in.span(std::min(bytes, in.remaining()), packed) && packed.size() == bytes;
    const std::size_t present =
        compression == BI_RLE8 ? packed.size() : std::min<std::size_t>(count, 2 * packed.size());
    const std::span<std::uint32_t> pixels = canvas.Take(present);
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

// Runs the codes of the stream until its end, an end of bitmap, or a move out of the image.
void DecodeCodes(DWORD compression, core::ByteReader& in, RleCanvas& canvas) {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    while (in.u8(first) && in.u8(second)) {
        if (first != kEscape) {
            PutEncodedRun(compression, first, second, canvas);
            continue;
        }
        switch (second) {
            case kEndOfLine:
                if (!canvas.NextLine()) return;
                break;
            case kEndOfBitmap: return;
            case kDelta: {
                std::uint8_t right = 0;
                std::uint8_t up = 0;
                if (!in.u8(right) || !in.u8(up) || !canvas.MoveBy(right, up)) return;
                break;
            }
            default:
                if (!PutAbsoluteRun(compression, second, in, canvas)) return;
                break;
        }
    }
}

}  // namespace

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, Surface& out) {
    core::ByteReader in(stream);
    RleCanvas canvas(out, colours, undefined);
    DecodeCodes(compression, in, canvas);
    canvas.Finish();
}

namespace {

// How many pixels from `at` an encoded run can cover: equal values for RLE8, values
// alternating like the first two for RLE4.
int RunLength(DWORD compression, std::span<const std::uint8_t> pixels, std::size_t at) {
    const std::size_t limit = std::min(pixels.size(), at + kLongestRun);
    std::size_t end = at + 1;
    if (compression == BI_RLE8) {
        while (end < limit && pixels[end] == pixels[at]) ++end;
    } else {
        while (end < limit && pixels[end] == pixels[at + ((end - at) & 1u)]) ++end;
    }
    return static_cast<int>(end - at);
}

// The greedy choosers tried on each row: runs at least this long are encoded, and an absolute
// run ends where one begins. Lower thresholds win on rows of short runs, higher ones on noisy rows.
constexpr int kRle8Thresholds[] = {2, 3};
constexpr int kRle4Thresholds[] = {4, 6};

void AppendEncodedRun(DWORD compression, std::span<const std::uint8_t> pixels, std::size_t at, int count,
                      std::vector<std::uint8_t>& out) {
    std::uint8_t value = pixels[at];
    if (compression == BI_RLE4) {
        const std::uint8_t second = count > 1 ? pixels[at + 1] : 0;
        value = static_cast<std::uint8_t>((pixels[at] << 4) | (second & 0x0F));
    }
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(value);
}

void AppendAbsoluteRun(DWORD compression, std::span<const std::uint8_t> pixels, std::size_t at, int count,
                       std::vector<std::uint8_t>& out) {
    out.push_back(kEscape);
    out.push_back(static_cast<std::uint8_t>(count));
    const std::size_t start = out.size();
    if (compression == BI_RLE8) {
        out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   pixels.begin() + static_cast<std::ptrdiff_t>(at) + count);
    } else {
        for (int i = 0; i < count; i += 2) {
            const std::uint8_t low = i + 1 < count ? pixels[at + static_cast<std::size_t>(i) + 1] : 0;
            out.push_back(static_cast<std::uint8_t>((pixels[at + static_cast<std::size_t>(i)] << 4) | (low & 0x0F)));
        }
    }
    if (((out.size() - start) & 1u) != 0) out.push_back(0);
}

// One row by the greedy chooser with the given threshold, without its end of line.
void AppendGreedyRow(DWORD compression, std::span<const std::uint8_t> pixels, int threshold,
                     std::vector<std::uint8_t>& out) {
    std::size_t at = 0;
    while (at < pixels.size()) {
        const int run = RunLength(compression, pixels, at);
        if (run >= threshold || pixels.size() - at < 3) {
            AppendEncodedRun(compression, pixels, at, run, out);
            at += static_cast<std::size_t>(run);
            continue;
        }
        std::size_t end = at + 1;
        while (end < pixels.size() && end - at < kLongestRun && RunLength(compression, pixels, end) < threshold) ++end;
        const int count = static_cast<int>(end - at);
        if (count >= 3) {
            AppendAbsoluteRun(compression, pixels, at, count, out);
            at = end;
        } else {
            // Too short for an absolute run: one or two pixels as an encoded run.
            const int first = std::min(run, count);
            AppendEncodedRun(compression, pixels, at, first, out);
            at += static_cast<std::size_t>(first);
        }
    }
}

}  // namespace

void AppendRleRow(DWORD compression, std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
    std::span<const int> thresholds(compression == BI_RLE8 ? kRle8Thresholds : kRle4Thresholds);
    std::vector<std::uint8_t> best;
    std::vector<std::uint8_t> candidate;
    for (const int threshold : thresholds) {
        candidate.clear();
        AppendGreedyRow(compression, pixels, threshold, candidate);
        if (best.empty() || candidate.size() < best.size()) best.swap(candidate);
    }
    out.insert(out.end(), best.begin(), best.end());
    out.push_back(kEscape);
    out.push_back(kEndOfLine);
}

void AppendRleEnd(std::vector<std::uint8_t>& out) {
    out.push_back(kEscape);
    out.push_back(kEndOfBitmap);
}

}  // namespace platform::gdi
