// The silent audio device: frames are heard as their time passes.
#include "backend/silent_audio.h"

#include <algorithm>

namespace platform::backend {

bool SilentAudio::Open(const AudioFormat& format) {
    if (open_ || format.frames_per_second == 0 || format.BytesPerFrame() == 0) return false;
    open_ = true;
    rate_ = format.frames_per_second;
    bytes_per_frame_ = format.BytesPerFrame();
    queued_ = 0;
    heard_ = 0;
    last_asked_ = Clock::now();
    return true;
}

void SilentAudio::Queue(std::span<const std::uint8_t> frames) {
    if (open_) queued_ += frames.size() / bytes_per_frame_;
}

std::uint64_t SilentAudio::FramesHeard() {
    if (!open_) return 0;
    const Clock::time_point now = Clock::now();
    // Nothing plays while nothing is queued: time before the first frames is not counted.
    if (heard_ < static_cast<double>(queued_)) {
        heard_ += std::chrono::duration<double>(now - last_asked_).count() * rate_;
        heard_ = std::min(heard_, static_cast<double>(queued_));
    }
    last_asked_ = now;
    return static_cast<std::uint64_t>(heard_);
}

}  // namespace platform::backend
