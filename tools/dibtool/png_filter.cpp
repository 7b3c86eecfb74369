// PNG's row filters: each tried on the whole row and scored, sixteen bytes a step with SSE2
// (which every x86-64 processor has), the bytes the steps leave one by one.
#include "png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dibtool {
namespace {

// Turns raw rows into PNG scanlines. PngRowFilter::Filter scores the row as it stands, then has
// FilterRowAs run each predictor into a trial buffer and keeps the lowest sum. FilterRowAs does
// the first pixel and the leftover end byte by byte and the middle in blocks, so Predict and
// Predict16Bytes must agree on every byte. The raw previous row is carried from call to call, so
// rows must come in image order. The enumerators' values are the type bytes stored in the file,
// and Filter also loops over them as numbers.
enum FilterType : int { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// A filtered byte's absolute value, read as signed.
std::uint8_t Magnitude(std::uint8_t value) { return value < 128 ? value : static_cast<std::uint8_t>(256u - value); }

// The order of the tests settles ties: left, then up, then up-left, and a PNG decoder settles them
// the same way. With left 6, up 12 and up-left 10 the estimate is 8 and the distances are 2, 4 and
// 2, so left is returned.
std::uint8_t Paeth(std::uint8_t left, std::uint8_t up, std::uint8_t upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

template <int kType>
std::uint8_t Predict(std::uint8_t left, std::uint8_t up, std::uint8_t upLeft) {
    if constexpr (kType == kSub) return left;
    if constexpr (kType == kUp) return up;
    // The sum is taken as int, so no carry is lost: 255 and 254 give 509 / 2 = 254.
    if constexpr (kType == kAverage) return static_cast<std::uint8_t>((left + up) / 2);
    if constexpr (kType == kPaeth) return Paeth(left, up, upLeft);
    return 0;
}

// Bytes [from, to) of the row filtered into `out`; returns the sum of their magnitudes. The
// bytes of the first pixel have no left neighbours: they count as zero.
template <int kType>
std::uint64_t FilterBytes(const std::uint8_t* row, const std::uint8_t* prior, std::size_t from, std::size_t to,
                          std::size_t step, std::uint8_t* out) {
    std::uint64_t sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t left = i >= step ? row[i - step] : 0;
        const std::uint8_t upLeft = i >= step ? prior[i - step] : 0;
        // Prediction uses the raw bytes in `row`, never the filtered ones in `out`, because a
        // decoder has restored its neighbours by then. The difference wraps modulo 256: 3 - 5 is
        // stored as 254, whose magnitude is 2.
        out[i] = static_cast<std::uint8_t>(row[i] - Predict<kType>(left, prior[i], upLeft));
        sum += Magnitude(out[i]);
    }
    return sum;
}

#if defined(__SSE2__)
// Each mask lane must be all ones or all zeros, as the comparisons give; anything else would mix
// bits of both values.
__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// SSE2 has no 16-bit absolute value, so this takes the larger of the value and its negation.
__m128i Absolute16(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

// Paeth's predictor on eight samples widened to 16 bits, where the distance to up-left, up to
// 510, fits.
__m128i Paeth16(__m128i left, __m128i up, __m128i upLeft) {
    // The estimate itself is never needed: estimate - left equals up - upLeft, estimate - up
    // equals left - upLeft, and the distance to up-left is the sum of those two steps.
    const __m128i upStep = _mm_sub_epi16(up, upLeft);
    const __m128i leftStep = _mm_sub_epi16(left, upLeft);
    const __m128i toLeft = Absolute16(upStep);
    const __m128i toUp = Absolute16(leftStep);
    const __m128i toUpLeft = Absolute16(_mm_add_epi16(upStep, leftStep));
    // Strictly greater is the exact opposite of the <= in Paeth, so ties fall the same way in both
    // versions.
    const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpLeft));
    const __m128i upOrUpLeft = Select(_mm_cmpgt_epi16(toUp, toUpLeft), upLeft, up);
    return Select(notLeft, upOrUpLeft, left);
}

template <int kType>
__m128i Predict16Bytes(__m128i left, __m128i up, __m128i upLeft) {
    if constexpr (kType == kSub) return left;
    if constexpr (kType == kUp) return up;
    if constexpr (kType == kAverage) {
        // _mm_avg_epu8 rounds up; the filter rounds down.
        const __m128i roundedUp = _mm_avg_epu8(left, up);
        // The two averages differ only when left + up is odd, which the lowest bit of their xor
        // shows: 3 and 4 average to 4 here, less 1 gives 3.
        return _mm_sub_epi8(roundedUp, _mm_and_si128(_mm_xor_si128(left, up), _mm_set1_epi8(1)));
    }
    if constexpr (kType == kPaeth) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low =
            Paeth16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(upLeft, zero));
        const __m128i high =
            Paeth16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(upLeft, zero));
        // Each lane holds one of the input bytes, so the saturating pack changes no value; low
        // before high restores the byte order.
        return _mm_packus_epi16(low, high);
    }
    return _mm_setzero_si128();
}

__m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Sixteen magnitudes added into the two 64-bit halves of `sums`.
__m128i AddMagnitudes(__m128i sums, __m128i bytes) {
    // The smaller of a byte and its negation, compared unsigned, is what Magnitude gives: 254
    // becomes 2, and 128 stays 128.
    const __m128i magnitudes = _mm_min_epu8(bytes, _mm_sub_epi8(_mm_setzero_si128(), bytes));
    return _mm_add_epi64(sums, _mm_sad_epu8(magnitudes, _mm_setzero_si128()));
}

std::uint64_t Total(__m128i sums) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

// Bytes from `step` on, sixteen at a time while sixteen remain; returns where it stopped and adds
// the magnitudes to `sum`.
template <int kType>
std::size_t FilterBlocks(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::size_t step,
                         std::uint8_t* out, std::uint64_t& sum) {
    __m128i sums = _mm_setzero_si128();
    // Starting at `step` keeps the loads at i - step inside the row. Since they read raw bytes, a
    // block may overlap its own left neighbours when `step` is below 16.
    std::size_t i = step;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i predicted = Predict16Bytes<kType>(Load(row + i - step), Load(prior + i), Load(prior + i - step));
        const __m128i filtered = _mm_sub_epi8(Load(row + i), predicted);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), filtered);
        sums = AddMagnitudes(sums, filtered);
    }
    sum += Total(sums);
    return i;
}

std::uint64_t SumOfMagnitudes(const std::uint8_t* bytes, std::size_t count) {
    __m128i sums = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) sums = AddMagnitudes(sums, Load(bytes + i));
    std::uint64_t sum = Total(sums);
    for (; i < count; ++i) sum += Magnitude(bytes[i]);
    return sum;
}
#else
template <int kType>
std::size_t FilterBlocks(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t step, std::uint8_t*,
                         std::uint64_t&) {
    // Nothing is filtered or added here, so the caller's bytewise pass takes the whole row after
    // the first pixel.
    return step;
}

std::uint64_t SumOfMagnitudes(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += Magnitude(bytes[i]);
    return sum;
}
#endif

// The whole row under filter kType into `out`; returns the sum of its magnitudes.
template <int kType>
std::uint64_t FilterRowAs(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::size_t step,
                          std::uint8_t* out) {
    const std::size_t head = step < bytes ? step : bytes;
    std::uint64_t sum = FilterBytes<kType>(row, prior, 0, head, step, out);
    // With 40 bytes and a step of 3, bytes 0 to 2 are the head, the blocks cover 3 to 34, and the
    // tail runs from 35 to 39. A row no longer than one pixel has no tail.
    const std::size_t tail = head < bytes ? FilterBlocks<kType>(row, prior, bytes, step, out, sum) : bytes;
    return sum + FilterBytes<kType>(row, prior, tail, bytes, step, out);
}

std::uint64_t FilterRowAs(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes,
                          std::size_t step, std::uint8_t* out) {
    switch (type) {
        case kSub: return FilterRowAs<kSub>(row, prior, bytes, step, out);
        case kUp: return FilterRowAs<kUp>(row, prior, bytes, step, out);
        case kAverage: return FilterRowAs<kAverage>(row, prior, bytes, step, out);
        // Any other type is treated as Paeth, so kNone must not be passed; Filter starts its loop
        // at kSub.
        default: return FilterRowAs<kPaeth>(row, prior, bytes, step, out);
    }
}

}  // namespace

// The three buffers stay empty for unpredictable rows, since Filter touches them only when
// predictable_ is set.
PngRowFilter::PngRowFilter(bool predictable, std::size_t bytes, std::size_t step)
    : predictable_(predictable),
      bytes_(bytes),
      step_(step),
      prior_(predictable ? bytes : 0, 0),
      trial_(predictable ? bytes : 0),
      best_(predictable ? bytes : 0) {}

std::uint64_t PngRowFilter::Filter(const std::uint8_t* row, std::uint8_t* out) {
    std::uint64_t best = SumOfMagnitudes(row, bytes_);
    const std::uint8_t* chosen = row;
    out[0] = kNone;
    if (predictable_) {
        for (int type = kSub; type <= kPaeth; ++type) {
            const std::uint64_t sum = FilterRowAs(type, row, prior_.data(), bytes_, step_, trial_.data());
            if (sum >= best) continue;
            best = sum;
            // The swap keeps the winner without copying it and leaves the beaten row to be
            // overwritten by the next trial. `chosen` has to be taken after it, from best_.
            trial_.swap(best_);
            chosen = best_.data();
            out[0] = static_cast<std::uint8_t>(type);
        }
    }
    std::memcpy(out + 1, chosen, bytes_);
    // The raw row is kept, not the filtered one, as the next row is predicted from pixel bytes.
    if (predictable_) std::memcpy(prior_.data(), row, bytes_);
    return best;
}

}  // namespace dibtool
