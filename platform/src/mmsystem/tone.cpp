// The beep's tone: a sine that decays, mixed sample by sample.
#include "mmsystem/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::mmsystem {
namespace {

constexpr double kToneHertz = 880.0;
constexpr double kToneSeconds = 0.1;
constexpr double kDecaySeconds = 0.03;  // the level falls to 1/e in this time
constexpr double kPeak = 0.4;           // of full scale, so that mixing over a sound rarely clips

// The tone's level at a frame, from -1 to 1 of full scale.
double ToneLevel(std::uint64_t frame, std::uint32_t framesPerSecond) {
    const double seconds = static_cast<double>(frame) / framesPerSecond;
    return kPeak * std::exp(-seconds / kDecaySeconds) * std::sin(2.0 * std::numbers::pi * kToneHertz * seconds);
}

void AddTo8Bit(std::uint8_t& sample, double level) {
    const long mixed = (sample - 128) + std::lround(level * 127.0);
    sample = static_cast<std::uint8_t>(std::clamp(mixed, -128L, 127L) + 128);
}

void AddTo16Bit(std::uint8_t* sample, double level) {
    const auto value = static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
    const long mixed = std::clamp(value + std::lround(level * 32767.0), -32768L, 32767L);
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(mixed));
    sample[0] = static_cast<std::uint8_t>(bits & 0xFFu);
    sample[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

std::uint64_t ToneFrames(std::uint32_t framesPerSecond) {
    return static_cast<std::uint64_t>(std::llround(framesPerSecond * kToneSeconds));
}

void MixTone(std::span<std::uint8_t> frames, const backend::AudioFormat& format, std::uint64_t firstFrame) {
    const std::size_t frameBytes = format.BytesPerFrame();
    const std::size_t sampleBytes = format.bits_per_sample / 8u;
    for (std::size_t at = 0, frame = 0; at + frameBytes <= frames.size(); at += frameBytes, ++frame) {
        const double level = ToneLevel(firstFrame + frame, format.frames_per_second);
        for (std::size_t channel = 0; channel < format.channels; ++channel) {
            std::uint8_t* sample = frames.data() + at + channel * sampleBytes;
            if (sampleBytes == 1) {
                AddTo8Bit(*sample, level);
            } else {
                AddTo16Bit(sample, level);
            }
        }
    }
}

std::uint8_t SilenceByte(const backend::AudioFormat& format) { return format.bits_per_sample == 8 ? 0x80 : 0x00; }

}  // namespace platform::mmsystem
