// Parsing of RIFF WAVE images held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform::mmsystem {

struct WaveFormat {
    std::uint32_t samples_per_second = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;  // 8 (unsigned) or 16 (signed)

    std::uint16_t BlockAlign() const { return static_cast<std::uint16_t>(channels * (bits_per_sample / 8)); }
};

struct WaveImage {
    WaveFormat format;
    std::span<const std::uint8_t> samples;  // whole frames only
};

// Parses an image of at most `image.size()` bytes; the RIFF chunk's own size bounds it further.
// Gives nothing for anything but PCM with 1 or 2 channels of 8 or 16 bits at a rate above 0,
// and for an image whose chunks do not fit.
std::optional<WaveImage> ParseWave(std::span<const std::uint8_t> image);

}  // namespace platform::mmsystem
