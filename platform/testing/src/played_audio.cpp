// The record of what the headless audio sinks played, for tests that check the samples.
#include <atomic>
#include <mutex>

#include "backend/headless/headless.h"
#include "platform/testing.h"

namespace platform::testing {
namespace {

// Written by the threads that drive the audio device, read by tests on theirs.
class PlayedRecord final : public backend::headless::SinkListener {
public:
    void Opened(const backend::AudioFormat& format) override {
        const std::lock_guard lock(mutex_);
        streams_.push_back(
            PlayedStream{format.frames_per_second, format.channels, format.bits_per_sample, {}, 0, false});
    }
    void Queued(std::size_t silence, std::uint8_t silenceByte, std::span<const std::uint8_t> frames) override {
        ChangeCurrent([&](PlayedStream& stream) {
            stream.samples.insert(stream.samples.end(), silence, silenceByte);
            stream.samples.insert(stream.samples.end(), frames.begin(), frames.end());
        });
    }
    void Heard(std::uint64_t frames) override {
        ChangeCurrent([&](PlayedStream& stream) { stream.frames_heard = frames; });
    }
    void RewriteLast(std::size_t bytes, const std::function<void(std::span<std::uint8_t>)>& rewrite) override {
        ChangeCurrent([&](PlayedStream& stream) { rewrite(std::span(stream.samples).last(bytes)); });
    }
    void Closed() override {
        ChangeCurrent([](PlayedStream& stream) { stream.closed = true; });
    }

    std::vector<PlayedStream> Streams() {
        const std::lock_guard lock(mutex_);
        return streams_;
    }
    void Forget() {
        const std::lock_guard lock(mutex_);
        streams_.clear();
    }

private:
    template <class Change>
    void ChangeCurrent(Change change) {
        const std::lock_guard lock(mutex_);
        if (!streams_.empty()) change(streams_.back());
    }

    std::mutex mutex_;
    std::vector<PlayedStream> streams_;
};

// Listening from before main, so that a test sees the streams opened before it first asks.
PlayedRecord& Record() {
    static PlayedRecord record;
    return record;
}
const bool kListening = (backend::headless::ListenToSinks(&Record()), true);

}  // namespace

std::vector<PlayedStream> PlayedAudio() { return Record().Streams(); }

void ClearPlayedAudio() { Record().Forget(); }

}  // namespace platform::testing
