// The headless audio sink and the record of what it was given.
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
    queued_ = 0;
    heard_ = 0;
    last_asked_ = Clock::now();
    Record& record = TheRecord();
    const std::lock_guard lock(record.mutex);
    record.streams.push_back(testing::PlayedStream{format.frames_per_second, format.channels, format.bits_per_sample,
                                                   {}, 0, false});
    return true;
}

void AudioSink::Queue(std::span<const std::uint8_t> frames) {
    if (!open_) return;
    const std::size_t whole = frames.size() / bytes_per_frame_ * bytes_per_frame_;
    queued_ += whole / bytes_per_frame_;
    ChangeCurrentStream([&](testing::PlayedStream& stream) {
        const auto kept = frames.first(whole);
        stream.samples.insert(stream.samples.end(), kept.begin(), kept.end());
    });
}

std::uint64_t AudioSink::FramesHeard() {
    if (!open_) return 0;
    const Clock::time_point now = Clock::now();
    if (realtime_) {
        heard_ += std::chrono::duration<double>(now - last_asked_).count() * rate_;
        heard_ = std::min(heard_, static_cast<double>(queued_));
    } else {
        heard_ = static_cast<double>(queued_);
    }
    last_asked_ = now;
    const auto heard = static_cast<std::uint64_t>(heard_);
    ChangeCurrentStream([&](testing::PlayedStream& stream) { stream.frames_heard = heard; });
    return heard;
}

void AudioSink::Close() {
    if (!open_) return;
    open_ = false;
    ChangeCurrentStream([](testing::PlayedStream& stream) { stream.closed = true; });
}

}  // namespace platform::backend::headless

namespace platform::testing {

std::vector<PlayedStream> PlayedAudio() {
    auto& record = backend::headless::TheRecord();
    const std::lock_guard lock(record.mutex);
    return record.streams;
}

void ClearPlayedAudio() {
    auto& record = backend::headless::TheRecord();
    const std::lock_guard lock(record.mutex);
    record.streams.clear();
}

}  // namespace platform::testing
