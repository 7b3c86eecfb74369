// Rows of pixel values into colours: four loads at a time, or 64 values a step by byte permutes.
#include "gdi/colour_lookup.h"

#include <algorithm>
#include <array>

#include "gdi/colour_permutes.h"

namespace platform::gdi {
namespace {

// Four at a time, loaded before any is stored: a store might otherwise change the table or the
// values for all the compiler knows, and each load would wait for the store before it.
void RowByLoads(const std::uint32_t* table, const std::uint8_t* values, std::size_t count, std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t a = table[values[i]];
        const std::uint32_t b = table[values[i + 1]];
        const std::uint32_t c = table[values[i + 2]];
        const std::uint32_t d = table[values[i + 3]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
    }
    for (; i < count; ++i) out[i] = table[values[i]];
}

#if defined(__x86_64__)
constexpr __mmask16 kAllLanes = 0xFFFF;

ORX_PERMUTES void SplitIntoPlanes(const std::uint32_t* table, std::uint8_t* planes) {
    for (int part = 0; part < 16; ++part) {
        const __m512i colours = _mm512_loadu_si512(table + 16 * part);
        for (int byte = 0; byte < 4; ++byte) {
            // The zero-masking forms with every lane kept: GCC 12's plain forms warn of their
            // undefined merge source.
            const __m512i shifted = _mm512_maskz_srli_epi32(kAllLanes, colours, static_cast<unsigned>(8 * byte));
            const __m128i plane = _mm512_maskz_cvtepi32_epi8(kAllLanes, shifted);
            _mm_store_si128(reinterpret_cast<__m128i*>(planes + 256 * byte + 16 * part), plane);
        }
    }
}

ORX_PERMUTES void RowByPermutes(const std::uint8_t* table, const std::uint8_t* values, std::size_t count,
                                std::uint32_t* out) {
    permutes::LookUpRow(permutes::LoadPlanes(table), values, count, out);
}

ORX_PERMUTES void NibbleRowByPermutes(const std::uint8_t* table, const std::uint8_t* packed, std::size_t count,
                                      std::uint32_t* out) {
    permutes::LookUpNibbleRow(permutes::LoadPlanes(table), packed, count, out);
}
#endif

}  // namespace

ColourLookup::ColourLookup(const ColourTable& colours, Method method) : table_(colours) {
#if defined(__x86_64__)
    permutes_ = method == Method::Fastest && permutes::HasPermutes();
    if (permutes_) SplitIntoPlanes(table_.data(), planes_.data());
#else
    static_cast<void>(method);
#endif
}

void ColourLookup::Row(const std::uint8_t* values, std::size_t count, std::uint32_t* out) const {
#if defined(__x86_64__)
    // Even a few values: one masked step costs less than the loads' loop, whose varying length
    // for short runs of values is mispredicted.
    if (permutes_) {
        RowByPermutes(planes_.data(), values, count, out);
        return;
    }
#endif
    RowByLoads(table_.data(), values, count, out);
}

void ColourLookup::NibbleRow(const std::uint8_t* packed, std::size_t count, std::uint32_t* out) const {
#if defined(__x86_64__)
    if (permutes_) {
        NibbleRowByPermutes(planes_.data(), packed, count, out);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) out[i] = table_[NibbleAt(packed, i)];
}

}  // namespace platform::gdi
