// The headless backend: the in-memory screen, an audio sink that keeps what it plays, and events
// that tests inject.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "backend/backend.h"
#include "core/settings.h"

namespace platform::backend::headless {

extern const Driver kDriver;

// Consumes samples in real time (a frame is heard once its time has passed on a monotonic clock)
// or at once, and adds all it is given to the record that testing::PlayedAudio() reads.
class AudioSink {
public:
    bool Open(const AudioFormat& format, core::AudioMode mode);
    void Queue(std::span<const std::uint8_t> frames);
    std::uint64_t FramesHeard();
    void Close();

private:
    using Clock = std::chrono::steady_clock;

    bool open_ = false;
    bool realtime_ = true;
    std::uint32_t rate_ = 0;
    std::size_t bytes_per_frame_ = 0;
    std::uint64_t queued_ = 0;
    double heard_ = 0;  // fractional, so that short intervals add up
    Clock::time_point last_asked_{};
};

}  // namespace platform::backend::headless
