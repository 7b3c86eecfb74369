// The AVX-512 byte-permute lookup of pixel values into colours, for the code that keeps a colour
// table in registers across many rows (the colour lookup and the run-length decoder).
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/cpu_features.h"

// Functions that use the permutes; callers check HasPermutes() before calling them.
#define ORX_PERMUTES [[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi2")]]

namespace platform::gdi::permutes {

inline bool HasPermutes() { return core::HasAvx512Permutes(); }

// One plane of a table (256 bytes in four registers).
struct Plane {
    __m512i quarter[4];
};

ORX_PERMUTES inline Plane LoadPlane(const std::uint8_t* bytes) {
    return Plane{{_mm512_load_si512(bytes), _mm512_load_si512(bytes + 64), _mm512_load_si512(bytes + 128),
                  _mm512_load_si512(bytes + 192)}};
}

// Each permute picks from 128 bytes by the low seven bits; the top bit picks the permute.
ORX_PERMUTES inline __m512i LookUpPlane(const Plane& plane, __m512i values, __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(plane.quarter[0], values, plane.quarter[1]);
    const __m512i upper = _mm512_permutex2var_epi8(plane.quarter[2], values, plane.quarter[3]);
    return _mm512_mask_blend_epi8(high, low, upper);
}

// The byte order that the interleaving below puts back in place. Interleaving the planes works
// within 16-byte lanes: output vector j, lane l, takes values 16 l + 4 j .. + 3, where it should
// take values 16 j + 4 l .. + 3. So the values go in with l and j swapped.
constexpr std::array<std::uint8_t, 64> MakeLaneOrder() {
    std::array<std::uint8_t, 64> order{};
    for (int lane = 0; lane < 4; ++lane) {
        for (int vector = 0; vector < 4; ++vector) {
            for (int k = 0; k < 4; ++k) {
                order[static_cast<std::size_t>(16 * lane + 4 * vector + k)] =
                    static_cast<std::uint8_t>(16 * vector + 4 * lane + k);
            }
        }
    }
    return order;
}
alignas(64) inline constexpr std::array<std::uint8_t, 64> kLaneOrder = MakeLaneOrder();

// The four planes (blue, green, red, the top byte: byte k of every colour at 256 k + value) and
// the lane order, in registers for a whole row or image.
struct Planes {
    Plane blue, green, red, top;
    __m512i order;
};

ORX_PERMUTES inline Planes LoadPlanes(const std::uint8_t* planes) {
    return Planes{LoadPlane(planes), LoadPlane(planes + 256), LoadPlane(planes + 512), LoadPlane(planes + 768),
                  _mm512_load_si512(kLaneOrder.data())};
}

// The first `count` bits set, of at most 64.
inline std::uint64_t FirstBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The colours of 64 values into `out`, or of the first `left` of them: masked-off pixels are
// never touched.
ORX_PERMUTES inline void LookUp64(const Planes& planes, __m512i values, std::size_t left, std::uint32_t* out) {
    const __m512i inOrder = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, planes.order, values);
    const __mmask64 high = _mm512_movepi8_mask(inOrder);
    const __m512i b = LookUpPlane(planes.blue, inOrder, high);
    const __m512i g = LookUpPlane(planes.green, inOrder, high);
    const __m512i r = LookUpPlane(planes.red, inOrder, high);
    const __m512i x = LookUpPlane(planes.top, inOrder, high);
    const __m512i lowBg = _mm512_unpacklo_epi8(b, g);
    const __m512i highBg = _mm512_unpackhi_epi8(b, g);
    const __m512i lowRx = _mm512_unpacklo_epi8(r, x);
    const __m512i highRx = _mm512_unpackhi_epi8(r, x);
    const __m512i pixels[4] = {_mm512_unpacklo_epi16(lowBg, lowRx), _mm512_unpackhi_epi16(lowBg, lowRx),
                               _mm512_unpacklo_epi16(highBg, highRx), _mm512_unpackhi_epi16(highBg, highRx)};
    if (left >= 64) {
        for (int j = 0; j < 4; ++j) _mm512_storeu_si512(out + 16 * j, pixels[j]);
        return;
    }
    const __mmask64 present = FirstBits(left);
    for (int j = 0; j < 4; ++j) {
        _mm512_mask_storeu_epi32(out + 16 * j, static_cast<__mmask16>(present >> (16 * j)), pixels[j]);
    }
}

// The colours of `count` values; only the values and pixels of the row are touched.
ORX_PERMUTES inline void LookUpRow(const Planes& planes, const std::uint8_t* values, std::size_t count,
                                   std::uint32_t* out) {
    for (std::size_t done = 0; done < count; done += 64) {
        const std::size_t left = count - done;
        // The last step loads only what is left.
        const __m512i step = _mm512_maskz_loadu_epi8(FirstBits(left), values + done);
        LookUp64(planes, step, left, out + done);
    }
}

// The same for 4-bit values packed two a byte, high nibble first. Each byte's two values go side
// by side: a byte b becomes the word (b & 15) << 8 | b >> 4.
ORX_PERMUTES inline void LookUpNibbleRow(const Planes& planes, const std::uint8_t* packed, std::size_t count,
                                         std::uint32_t* out) {
    const __m512i lowNibbles = _mm512_set1_epi16(0x0F);
    for (std::size_t done = 0; done < count; done += 64) {
        const std::size_t left = count - done;
        const std::size_t bytes = (std::min<std::size_t>(left, 64) + 1) / 2;
        const __m512i words =
            _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(static_cast<__mmask32>(FirstBits(bytes)), packed + done / 2));
        const __m512i values =
            _mm512_or_si512(_mm512_srli_epi16(words, 4), _mm512_slli_epi16(_mm512_and_si512(words, lowNibbles), 8));
        LookUp64(planes, values, left, out + done);
    }
}

}  // namespace platform::gdi::permutes
#endif
