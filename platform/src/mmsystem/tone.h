// The beep's tone, and mixing it over PCM frames of any format.
#pragma once

#include <cstdint>
#include <span>

#include "backend/backend.h"

namespace platform::mmsystem {

// A short decaying tone of 880 Hz, about 100 ms long.
std::uint64_t ToneFrames(std::uint32_t framesPerSecond);

// Adds the tone's frames first_frame .. first_frame + count to `frames` (count whole frames of
// `format`), on every channel, clipped to the sample range.
void MixTone(std::span<std::uint8_t> frames, const backend::AudioFormat& format, std::uint64_t firstFrame);

// The sample value of silence: 0x80 for 8-bit samples, 0 for 16-bit ones.
std::uint8_t SilenceByte(const backend::AudioFormat& format);

}  // namespace platform::mmsystem
