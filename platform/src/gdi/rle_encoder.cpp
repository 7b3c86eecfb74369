// The run-length encoder: greedy choosers over the runs that a word-at-a-time scanner finds.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gdi/rle.h"

namespace platform::gdi {
namespace {

// The greedy choosers tried on each row: runs at least this long are encoded, and an absolute
// run ends where one begins. Lower thresholds win on rows of short runs, higher ones on noisy rows.
constexpr std::array<std::size_t, 2> kRle8Thresholds = {2, 3};
constexpr std::array<std::size_t, 2> kRle4Thresholds = {4, 6};

// Bytes of an absolute run's pixels, padded to 16 bits.
std::size_t AbsoluteBytes(DWORD compression, std::size_t count) {
    const std::size_t packed = compression == BI_RLE8 ? count : (count + 1) / 2;
    return packed + (packed & 1u);
}

constexpr std::uint64_t kLowBits = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::size_t kWordBytes = 8;

// Eight pixels as one word, the first in the lowest byte.
std::uint64_t LoadWord(const std::uint8_t* pixels) {
    std::uint64_t word = 0;
    std::memcpy(&word, pixels, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The first zero byte of a word, 8 when there is none. The test flags every zero byte, and may
// flag a byte above one; the lowest flag is always a zero byte.
std::size_t FirstZeroByte(std::uint64_t word) {
    const std::uint64_t flags = (word - kLowBits) & ~word & kHighBits;
    return flags == 0 ? kWordBytes : static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

std::size_t FirstNonzeroByte(std::uint64_t word) {
    return word == 0 ? kWordBytes : static_cast<std::size_t>(std::countr_zero(word)) / 8;
}

// The encoded runs of one row, looked at eight pixels at a time. An encoded run repeats one
// pixel (RLE8) or a pair (RLE4): from pixel i it is `step` (1 or 2) pixels long, or 1 at the last
// pixel, and goes on one pixel further for each following pixel j with pixel j - step equal to
// it; at most 255 pixels.
class RunScanner {
public:
    RunScanner(std::span<const std::uint8_t> pixels, std::size_t step)
        : pixels_(pixels.data()), width_(pixels.size()), step_(step) {}

    std::size_t Width() const { return width_; }

    // How many pixels an encoded run from `at` takes.
    std::size_t RunAt(std::size_t at) const {
        const std::size_t base = std::min(step_, width_ - at);
        if (at + step_ >= width_) return base;
        return base + Repeats(at, std::min(kRleLongestRun - base, width_ - step_ - at));
    }

    // The first pixel in from .. limit - 1 where an encoded run of at least `threshold` pixels
    // (more than `step`) begins; `limit` when there is none.
    std::size_t NextRunStart(std::size_t from, std::size_t limit, std::size_t threshold) const {
        if (threshold > width_) return limit;
        // Such a run needs the threshold - step pixels after its first `step` to repeat.
        const std::size_t repeats = threshold - step_;
        const std::size_t end = std::min(limit, width_ - threshold + 1);
        std::size_t at = from;
        // Whole words while they lie inside the row: the last byte read is at + threshold + 6.
        for (; at < end && at + threshold + kWordBytes <= width_ + 1; at += kWordBytes) {
            std::uint64_t differs = 0;
            for (std::size_t k = 0; k < repeats; ++k) {
                differs |= LoadWord(pixels_ + at + k) ^ LoadWord(pixels_ + at + k + step_);
            }
            const std::size_t first = FirstZeroByte(differs);
            if (first < kWordBytes) return std::min(at + first, limit);
        }
        for (; at < end; ++at) {
            if (Repeats(at, repeats) == repeats) return at;
        }
        return limit;
    }

private:
    // How many of the `most` pixels from `at` on (all inside the row with the pixel `step`
    // after them) equal the pixel `step` after them, counted until the first that does not.
    std::size_t Repeats(std::size_t at, std::size_t most) const {
        std::size_t count = 0;
        for (; count + kWordBytes <= most; count += kWordBytes) {
            const std::uint8_t* pixels = pixels_ + at + count;
            const std::size_t first = FirstNonzeroByte(LoadWord(pixels) ^ LoadWord(pixels + step_));
            if (first < kWordBytes) return count + first;
        }
        while (count < most && pixels_[at + count] == pixels_[at + count + step_]) ++count;
        return count;
    }

    const std::uint8_t* pixels_;
    std::size_t width_;
    std::size_t step_;
};

// A row's codes and their bytes, as a chooser picks them.
struct CodeList {
    DWORD compression;
    std::vector<RleRowEncoder::Code>& codes;
    std::size_t bytes = 0;

    void Encoded(std::size_t count) {
        codes.push_back({static_cast<std::uint8_t>(count), false});
        bytes += 2;
    }
    void Absolute(std::size_t count) {
        codes.push_back({static_cast<std::uint8_t>(count), true});
        bytes += 2 + AbsoluteBytes(compression, count);
    }
};

// Walks one row by the greedy chooser with the given threshold.
void ChooseCodes(const RunScanner& runs, std::size_t threshold, CodeList& codes) {
    const std::size_t width = runs.Width();
    std::size_t at = 0;
    while (at < width) {
        const std::size_t run = runs.RunAt(at);
        if (run >= threshold || width - at < 3) {
            codes.Encoded(run);
            at += run;
            continue;
        }
        const std::size_t end = runs.NextRunStart(at + 1, std::min(width, at + kRleLongestRun), threshold);
        const std::size_t count = end - at;
        if (count >= 3) {
            codes.Absolute(count);
            at = end;
        } else {
            // Too short for an absolute run: one or two pixels as an encoded run.
            const std::size_t first = std::min(run, count);
            codes.Encoded(first);
            at += first;
        }
    }
}

// Writes a row's codes into room already made for them, zero-filled.
void WriteCodes(DWORD compression, const std::uint8_t* pixels, std::span<const RleRowEncoder::Code> codes,
                std::uint8_t* out) {
    for (const RleRowEncoder::Code& code : codes) {
        const std::size_t count = code.count;
        if (!code.absolute) {
            std::uint8_t value = pixels[0];
            if (compression == BI_RLE4) {
                const std::uint8_t second = count > 1 ? pixels[1] : 0;
                value = static_cast<std::uint8_t>((pixels[0] << 4) | (second & 0x0F));
            }
            *out++ = code.count;
            *out++ = value;
        } else {
            *out++ = kRleEscape;
            *out++ = code.count;
            if (compression == BI_RLE8) {
                std::memcpy(out, pixels, count);
            } else {
                for (std::size_t i = 0; i < count; i += 2) {
                    const std::uint8_t low = i + 1 < count ? pixels[i + 1] : 0;
                    out[i / 2] = static_cast<std::uint8_t>((pixels[i] << 4) | (low & 0x0F));
                }
            }
            // The padding byte, where there is one, is left as the zero it was made.
            out += AbsoluteBytes(compression, count);
        }
        pixels += count;
    }
}

}  // namespace

void RleRowEncoder::AppendRow(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out) {
    const RunScanner runs(pixels, compression_ == BI_RLE8 ? 1 : 2);
    const std::array<std::size_t, 2>& thresholds = compression_ == BI_RLE8 ? kRle8Thresholds : kRle4Thresholds;
    std::array<std::size_t, 2> bytes{};
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
        codes_[i].clear();
        CodeList list{compression_, codes_[i]};
        ChooseCodes(runs, thresholds[i], list);
        bytes[i] = list.bytes;
    }
    const std::size_t best = bytes[1] < bytes[0] ? 1 : 0;
    const std::size_t start = out.size();
    out.resize(start + bytes[best] + 2);  // zero-filled: the padding and the end of line
    WriteCodes(compression_, pixels.data(), codes_[best], out.data() + start);
}

void AppendRleEnd(std::vector<std::uint8_t>& out) {
    out.push_back(kRleEscape);
    out.push_back(kRleEndOfBitmap);
}

}  // namespace platform::gdi
