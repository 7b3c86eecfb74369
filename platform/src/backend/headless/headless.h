// The headless backend: the in-memory screen, an audio sink that tells a listener what it plays,
// and events that tests inject.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "backend/backend.h"
#include "core/settings.h"

namespace platform::backend::headless {

extern const Driver kDriver;

// Consumes samples in real time (a frame is heard once its time has passed on a monotonic clock)
// or at once, and tells the listener (ListenToSinks) all it hears. In real time it plays on once
// started, as a device does: when its queue runs dry it plays silence, which the listener is
// given in front of the frames queued next.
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

// Whoever wants to know what the headless sinks play (the test support keeps a record of it);
// nobody by default. Called from the threads that drive the audio device (the program's and
// the sound mixer's), one call at a time.
class SinkListener {
public:
    virtual void Opened(const AudioFormat& format) = 0;
    // `silence` bytes of the value `silenceByte` played while the queue ran dry, then `frames`.
    virtual void Queued(std::size_t silence, std::uint8_t silenceByte, std::span<const std::uint8_t> frames) = 0;
    virtual void Heard(std::uint64_t frames) = 0;
    // Lets `rewrite` change the last `bytes` bytes it was given, which have not been heard yet.
    virtual void RewriteLast(std::size_t bytes, const std::function<void(std::span<std::uint8_t>)>& rewrite) = 0;
    virtual void Closed() = 0;

protected:
    ~SinkListener() = default;
};
// Null: nobody listens.
void ListenToSinks(SinkListener* listener);

}  // namespace platform::backend::headless
