// The headless audio sink and the record of what it heard.
#include <algorithm>
#include <mutex>
#include <vector>

#include "backend/headless/headless.h"
#include "platform/testing.h"

namespace platform::backend::headless {
namespace {

// The record is written by the sound mixer's thread and read by tests on theirs.
struct Record {
    std::mutex mutex;
    std::vector<testing::PlayedStream> streams;
};

Record& TheRecord() {
    static Record record;
    return record;
}

template <class Change>
void ChangeCurrentStream(Change change) {
    Record& record = TheRecord();
    const std::lock_guard lock(record.mutex);
    if (!record.streams.empty()) change(record.streams.back());
}

}  // namespace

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
    Record& record = TheRecord();
    const std::lock_guard lock(record.mutex);
    record.streams.push_back(
        testing::PlayedStream{format.frames_per_second, format.channels, format.bits_per_sample, {}, 0, false});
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
    ChangeCurrentStream([&](testing::PlayedStream& stream) {
        stream.samples.insert(stream.samples.end(), silence, silence_);
        const auto kept = frames.first(whole);
        stream.samples.insert(stream.samples.end(), kept.begin(), kept.end());
    });
}

std::uint64_t AudioSink::FramesHeard() {
    if (!open_) return 0;
    PlayUntilNow();
    const auto heard = static_cast<std::uint64_t>(heard_);
    ChangeCurrentStream([&](testing::PlayedStream& stream) { stream.frames_heard = heard; });
    return heard;
}

// The frames not yet heard are the last ones in the record: silence only ever goes in front of
// frames queued after it.
void AudioSink::RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite) {
    if (!open_) return;
    const std::uint64_t heard = FramesHeard();
    const auto unplayed = static_cast<std::size_t>(queued_ - heard) * bytes_per_frame_;
    if (unplayed == 0) return;
    ChangeCurrentStream([&](testing::PlayedStream& stream) { rewrite(std::span(stream.samples).last(unplayed)); });
}

void AudioSink::Close() {
    if (!open_) return;
    open_ = false;
    ChangeCurrentStream([](testing::PlayedStream& stream) { stream.closed = true; });
}

std::vector<testing::PlayedStream> PlayedStreams() {
    Record& record = TheRecord();
    const std::lock_guard lock(record.mutex);
    return record.streams;
}

void ForgetPlayedStreams() {
    Record& record = TheRecord();
    const std::lock_guard lock(record.mutex);
    record.streams.clear();
}

}  // namespace platform::backend::headless
