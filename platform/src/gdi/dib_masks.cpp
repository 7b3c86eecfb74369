// Pixels of 16 and 32 bits: their masks, and rows of them to and from XRGB colours.
#include "gdi/dib_masks.h"

#include <bit>
#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>

#include "core/cpu_features.h"
#endif

namespace platform::gdi {
namespace {

constexpr std::size_t kInfoHeaderBytes = 40;
// Fields up to this wide are scaled through a table of their values.
constexpr unsigned kWidestTabledField = 11;
// Below this many 16-bit pixels, a table of all 65536 values costs more to fill than it saves.
constexpr std::size_t kPixelsForValueTable = 32768;

unsigned FieldShift(std::uint32_t mask) { return mask == 0 ? 0 : static_cast<unsigned>(std::countr_zero(mask)); }
unsigned FieldWidth(std::uint32_t mask) { return static_cast<unsigned>(std::popcount(mask)); }

// The 8-bit level of a field value of `width` bits: value x 255 / (2^width - 1), rounded. The
// division by 2^width - 1 is done as (y + (y >> width) + 1) >> width, exact for every y below
// 2^(2 width), which y = value x 255 + half stays below from 8 bits on.
BYTE ScaledLevel(std::uint32_t value, unsigned width) {
    if (width == 0) return 0;
    const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
    const std::uint64_t scaled = std::uint64_t{value} * 255 + largest / 2;
    if (width < 8) return static_cast<BYTE>(scaled / largest);
    return static_cast<BYTE>((scaled + (scaled >> width) + 1) >> width);
}

// The field value of `width` bits nearest an 8-bit level.
std::uint32_t FieldOf(BYTE level, unsigned width) {
    if (width == 0) return 0;
    const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
    return static_cast<std::uint32_t>((std::uint64_t{level} * largest + 127) / 255);
}

std::uint32_t PixelAt(const BYTE* bits, std::size_t x, WORD bitCount) {
    if (bitCount == 16) return std::uint32_t{bits[2 * x]} | (std::uint32_t{bits[2 * x + 1]} << 8);
    std::uint32_t value = 0;
    std::memcpy(&value, bits + 4 * x, sizeof value);
    return value;
}

// The byte of a 32-bit pixel that a mask covers whole, or -1.
int WholeByte(std::uint32_t mask) {
    for (int byte = 0; byte < 4; ++byte) {
        if (mask == 0xFFu << (8 * byte)) return byte;
    }
    return -1;
}

// (field x multiplier + addend) >> shift for every field value of `width` bits (1 to 8), each
// product below 2^16, equal to ScaledLevel: a multiplier of about 255 x 2^shift / largest value,
// the addend searched for the first shift where one fits.
std::optional<MaskedRowDecoder::LevelFormula> FindLevelFormula(unsigned width) {
    const std::uint32_t largest = (1u << width) - 1;
    for (std::uint32_t shift = 0; shift <= 8; ++shift) {
        const std::uint32_t near = (255u << shift) / largest;
        for (std::uint32_t multiplier = near; multiplier <= near + 1; ++multiplier) {
            for (std::uint32_t addend = 0; addend < (1u << shift); ++addend) {
                if (largest * multiplier + addend > 0xFFFF) break;
                bool exact = true;
                for (std::uint32_t value = 0; value <= largest && exact; ++value) {
                    exact = ((value * multiplier + addend) >> shift) == ScaledLevel(value, width);
                }
                if (exact) {
                    return MaskedRowDecoder::LevelFormula{static_cast<std::uint16_t>(multiplier),
                                                          static_cast<std::uint16_t>(addend),
                                                          static_cast<std::uint16_t>(shift)};
                }
            }
        }
    }
    return std::nullopt;
}

#if defined(__x86_64__)
// 32-bit pixels with the colours in their low three bytes: the top byte cleared, 16 pixels a step
// (SSE2, which every x86-64 processor has), with the bytes ahead asked for early. Returns the
// pixels done.
std::size_t LowBytesRow(const BYTE* bits, std::size_t width, std::uint32_t* out) {
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(bits + 4 * x + 2048), _MM_HINT_T0);
        for (std::size_t step = 0; step < 16; step += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 4 * (x + step)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + step), _mm_and_si128(pixels, colours));
        }
    }
    return x;
}

// One colour of eight 16-bit pixels, in 16-bit lanes: its field shifted down and masked, then
// scaled by its level formula. The constants are held in registers for a whole row.
struct LaneLevels {
    __m128i shift;
    __m128i bits;
    __m128i multiplier;
    __m128i addend;
    __m128i formula_shift;

    __m128i Of(__m128i pixels) const {
        const __m128i field = _mm_and_si128(_mm_srl_epi16(pixels, shift), bits);
        return _mm_srl_epi16(_mm_add_epi16(_mm_mullo_epi16(field, multiplier), addend), formula_shift);
    }
};
#else
std::size_t LowBytesRow(const BYTE*, std::size_t, std::uint32_t*) { return 0; }
#endif

#if defined(__x86_64__)
// Four 32-bit pixels a step, each colour byte moved to its place by one shuffle. Returns the
// pixels done.
[[gnu::target("ssse3")]] std::size_t ShuffleRow(const BYTE* bits, std::size_t width, const std::int8_t* order,
                                                std::uint32_t* out) {
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(order));
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(pixels, shuffle));
    }
    return x;
}
bool CanShuffle() { return core::HasSsse3(); }
#else
std::size_t ShuffleRow(const BYTE*, std::size_t, const std::int8_t*, std::uint32_t*) { return 0; }
bool CanShuffle() { return false; }
#endif

}  // namespace

PixelMasks DefaultMasks(WORD bitCount) {
    if (bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

PixelMasks DefaultBitFieldMasks(WORD bitCount) {
    if (bitCount == 16) return {0xF800, 0x07E0, 0x001F};
    return DefaultMasks(bitCount);
}

std::size_t MaskOffset(DWORD headerSize, DWORD compression) {
    const std::size_t holding = kInfoHeaderBytes + 4 * StoredMaskCount(compression);
    return headerSize >= holding ? kInfoHeaderBytes : headerSize;
}

bool MasksFit(const PixelMasks& masks, WORD bitCount) {
    const std::uint32_t pixelBits = bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (const std::uint32_t mask : masks) {
        if ((mask & ~pixelBits) != 0) return false;
        // One run of bits: shifted down to bit 0 it is one less than a power of two.
        const std::uint32_t run = mask >> FieldShift(mask);
        if ((run & (run + 1)) != 0) return false;
    }
    return true;
}

MaskedRowDecoder::MaskedRowDecoder(const PixelMasks& masks, WORD bitCount, std::size_t pixelsToDecode)
    : bit_count_(bitCount) {
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& channel = channels_[c];
        channel.width = FieldWidth(masks[c]);
        channel.shift = FieldShift(masks[c]);
        channel.bits = masks[c] >> channel.shift;
        if (channel.width > kWidestTabledField) continue;
        channel.levels.resize(std::size_t{channel.bits} + 1);
        for (std::uint32_t value = 0; value <= channel.bits; ++value)
            channel.levels[value] = ScaledLevel(value, channel.width);
    }
    const int red = WholeByte(masks[0]);
    const int green = WholeByte(masks[1]);
    const int blue = WholeByte(masks[2]);
    if (bitCount == 32 && red == 2 && green == 1 && blue == 0) {
        method_ = Method::LowBytes;
    } else if (bitCount == 32 && red >= 0 && green >= 0 && blue >= 0 && CanShuffle()) {
        method_ = Method::ByteShuffle;
        for (std::size_t pixel = 0; pixel < 4; ++pixel) {
            const auto base = static_cast<std::int8_t>(4 * pixel);
            shuffle_[4 * pixel] = static_cast<std::int8_t>(base + blue);
            shuffle_[4 * pixel + 1] = static_cast<std::int8_t>(base + green);
            shuffle_[4 * pixel + 2] = static_cast<std::int8_t>(base + red);
            shuffle_[4 * pixel + 3] = -1;  // a shuffle index with its top bit set gives 0
        }
    } else if (bitCount == 16 && NarrowFormulas()) {
        method_ = Method::NarrowFields;
    } else if (bitCount == 16 && pixelsToDecode >= kPixelsForValueTable) {
        method_ = Method::WholeValues;
        values_.resize(0x10000);
        for (std::uint32_t value = 0; value < values_.size(); ++value) values_[value] = Colour(value);
    }
}

bool MaskedRowDecoder::NarrowFormulas() {
#if defined(__x86_64__)
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        if (channels_[c].width > 8) return false;
        if (channels_[c].width == 0) continue;  // its field is always 0, whatever the formula
        const std::optional<LevelFormula> formula = FindLevelFormula(channels_[c].width);
        if (!formula) return false;
        formulas_[c] = *formula;
    }
    return true;
#else
    return false;
#endif
}

#if defined(__x86_64__)
std::size_t MaskedRowDecoder::NarrowFieldsRow(const BYTE* bits, std::size_t width, std::uint32_t* out) const {
    LaneLevels lanes[3];
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        lanes[c] = {_mm_cvtsi32_si128(static_cast<int>(channels_[c].shift)),
                    _mm_set1_epi16(static_cast<short>(channels_[c].bits)),
                    _mm_set1_epi16(static_cast<short>(formulas_[c].multiplier)),
                    _mm_set1_epi16(static_cast<short>(formulas_[c].addend)), _mm_cvtsi32_si128(formulas_[c].shift)};
    }
    const auto eight = [&](std::size_t x) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 2 * x));
        const __m128i red = lanes[0].Of(pixels);
        const __m128i greenBlue = _mm_or_si128(lanes[2].Of(pixels), _mm_slli_epi16(lanes[1].Of(pixels), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(greenBlue, red));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(greenBlue, red));
    };
    std::size_t x = 0;
    // A cache line of pixels a round, the lines a few rounds ahead asked for early.
    for (; x + 32 <= width; x += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(bits + 2 * x + 2048), _MM_HINT_T0);
        eight(x);
        eight(x + 8);
        eight(x + 16);
        eight(x + 24);
    }
    for (; x + 8 <= width; x += 8) eight(x);
    return x;
}
#else
std::size_t MaskedRowDecoder::NarrowFieldsRow(const BYTE*, std::size_t, std::uint32_t*) const { return 0; }
#endif

BYTE MaskedRowDecoder::Channel::Level(std::uint32_t value) const {
    const std::uint32_t field = (value >> shift) & bits;
    return levels.empty() ? ScaledLevel(field, width) : levels[field];
}

std::uint32_t MaskedRowDecoder::Colour(std::uint32_t value) const {
    std::uint32_t colour = 0;
    for (const Channel& channel : channels_) colour = (colour << 8) | channel.Level(value);
    return colour;
}

void MaskedRowDecoder::RowByChannels(const BYTE* bits, std::size_t width, std::uint32_t* out) const {
    for (std::size_t x = 0; x < width; ++x) out[x] = Colour(PixelAt(bits, x, bit_count_));
}

void MaskedRowDecoder::Row(const BYTE* bits, std::size_t width, std::uint32_t* out) const {
    switch (method_) {
        case Method::LowBytes:
            for (std::size_t x = LowBytesRow(bits, width, out); x < width; ++x)
                out[x] = PixelAt(bits, x, 32) & 0xFFFFFFu;
            return;
        case Method::NarrowFields: {
            const std::size_t done = NarrowFieldsRow(bits, width, out);
            RowByChannels(bits + 2 * done, width - done, out + done);
            return;
        }
        case Method::ByteShuffle: {
            const std::size_t done = ShuffleRow(bits, width, shuffle_.data(), out);
            RowByChannels(bits + 4 * done, width - done, out + done);
            return;
        }
        case Method::WholeValues:
            for (std::size_t x = 0; x < width; ++x) out[x] = values_[PixelAt(bits, x, 16)];
            return;
        case Method::Channels: RowByChannels(bits, width, out); return;
    }
}

MaskedRowEncoder::MaskedRowEncoder(const PixelMasks& masks, WORD bitCount) : bit_count_(bitCount) {
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        const unsigned width = FieldWidth(masks[c]);
        const unsigned shift = FieldShift(masks[c]);
        for (unsigned level = 0; level < 256; ++level) {
            fields_[c][level] = FieldOf(static_cast<BYTE>(level), width) << shift;
        }
    }
}

void MaskedRowEncoder::Row(const std::uint32_t* colours, std::size_t width, std::size_t stride, BYTE* out) const {
    const std::size_t bytes = bit_count_ / 8u;
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint32_t colour = colours[x];
        const std::uint32_t value =
            fields_[0][(colour >> 16) & 0xFF] | fields_[1][(colour >> 8) & 0xFF] | fields_[2][colour & 0xFF];
        for (std::size_t b = 0; b < bytes; ++b) out[bytes * x + b] = static_cast<BYTE>(value >> (8 * b));
    }
    std::memset(out + bytes * width, 0, stride - bytes * width);
}

}  // namespace platform::gdi
