// The headless audio sink, which tells a listener what it plays.
#include <algorithm>
#include <atomic>

#include "backend/headless/headless.h"

namespace platform::backend::headless {
namespace {

std::atomic<SinkListener*>& Listener() {
    static std::atomic<SinkListener*> listener{nullptr};
    return listener;
}

// The listener, when there is one, hears every change; the sink itself keeps no samples.
template <class Tell>
void TellListener(Tell tell) {
    if (SinkListener* listener = Listener().load(std::memory_order_acquire)) tell(*listener);
}

}  // namespace

void ListenToSinks(SinkListener* listener) { Listener().store(listener, std::memory_order_release); }

bool AudioSink::Open(const AudioFormat& format, core::AudioMode mode) {
    if (open_ || mode == core::AudioMode::None || format.frames_per_second == 0 || format.BytesPerFrame() == 0) {
        return false;
    }
    open_ = true;
    realtime_ = mode == core::AudioMode::Realtime;
    rate_ = format.frames_per_second;
    bytes_per_frame_ = format.BytesPerFrame();
    silence_ = format.bits_per_sample == 8 ? 0x80 : 0x00;
    queued_ = 0;
    heard_ = 0;
    silence_owed_ = 0;
    last_played_ = Clock::now();
    TellListener([&](SinkListener& listener) { listener.Opened(format); });
    return true;
}

// Moves the play position on to now: through the frames queued, then through silence. Time
// before the first frame is queued plays nothing, as a device waits for its first buffer.
void AudioSink::PlayUntilNow() {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_played_).count() * rate_;
    last_played_ = now;
    if (!realtime_) {
        heard_ = static_cast<double>(queued_);
        return;
    }
    if (queued_ == 0) return;
    const double played = std::min(elapsed, static_cast<double>(queued_) - heard_);
    heard_ += played;
    silence_owed_ += elapsed - played;
}

void AudioSink::Queue(std::span<const std::uint8_t> frames) {
    if (!open_) return;
    PlayUntilNow();
    const std::size_t whole = frames.size() / bytes_per_frame_ * bytes_per_frame_;
    const auto silence = static_cast<std::size_t>(silence_owed_) * bytes_per_frame_;
    silence_owed_ = 0;
    queued_ += whole / bytes_per_frame_;
    if (!realtime_) heard_ = static_cast<double>(queued_);
    TellListener([&](SinkListener& listener) { listener.Queued(silence, silence_, frames.first(whole)); });
}

std::uint64_t AudioSink::FramesHeard() {
    if (!open_) return 0;
    PlayUntilNow();
    const auto heard = static_cast<std::uint64_t>(heard_);
    TellListener([&](SinkListener& listener) { listener.Heard(heard); });
    return heard;
}

// The frames not yet heard are the last ones the listener was given: silence only ever goes in
// front of frames queued after it. Without a listener nobody hears them.
void AudioSink::RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite) {
    if (!open_) return;
    const std::uint64_t heard = FramesHeard();
    const auto unplayed = static_cast<std::size_t>(queued_ - heard) * bytes_per_frame_;
    if (unplayed == 0) return;
    TellListener([&](SinkListener& listener) { listener.RewriteLast(unplayed, rewrite); });
}

void AudioSink::Close() {
    if (!open_) return;
    open_ = false;
    TellListener([](SinkListener& listener) { listener.Closed(); });
}

}  // namespace platform::backend::headless
