// An audio device that plays nothing: it takes samples in real time, for a host without a device
// of its own, so that sounds last as long as they would have been heard.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "backend/backend.h"

namespace platform::backend {

class SilentAudio {
public:
    bool Open(const AudioFormat& format);
    void Queue(std::span<const std::uint8_t> frames);
    // Frames whose time has passed since they were queued, on a monotonic clock.
    std::uint64_t FramesHeard();
    void Close() { open_ = false; }
    bool IsOpen() const { return open_; }

private:
    using Clock = std::chrono::steady_clock;

    bool open_ = false;
    std::uint32_t rate_ = 0;
    std::size_t bytes_per_frame_ = 0;
    std::uint64_t queued_ = 0;
    double heard_ = 0;  // fractional, so that short intervals add up
    Clock::time_point last_asked_{};
};

}  // namespace platform::backend
