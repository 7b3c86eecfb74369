// The headless backend: the in-memory screen, an audio sink that keeps what it plays, and events
// that tests inject.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "backend/backend.h"
#include "core/settings.h"
#include "platform/testing.h"

namespace platform::backend::headless {

extern const Driver kDriver;

// Consumes samples in real time (a frame is heard once its time has passed on a monotonic clock)
// or at once, and adds all it hears to the record that testing::PlayedAudio() reads. In real time
// it plays on once started, as a device does: when its queue runs dry it plays silence, which
// goes into the record in front of the frames queued next.
class AudioSink {
public:
    bool Open(const AudioFormat& format, core::AudioMode mode);
    void Queue(std::span<const std::uint8_t> frames);
    std::uint64_t FramesHeard();
    void RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite);
    void Close();

private:
    using Clock = std::chrono::steady_clock;

    void PlayUntilNow();

    bool open_ = false;
    bool realtime_ = true;
    std::uint32_t rate_ = 0;
    std::size_t bytes_per_frame_ = 0;
    std::uint8_t silence_ = 0;
    std::uint64_t queued_ = 0;
    double heard_ = 0;         // of the frames queued; fractional, so that short intervals add up
    double silence_owed_ = 0;  // frames of silence played since the queue ran dry
    Clock::time_point last_played_{};
};

// The streams every sink has heard, each with its format and samples, and forgetting them.
std::vector<testing::PlayedStream> PlayedStreams();
void ForgetPlayedStreams();

}  // namespace platform::backend::headless
