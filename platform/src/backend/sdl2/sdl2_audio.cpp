// The SDL audio device: SDL's audio thread takes whole buffers from our queue, and what has been
// heard lags what it has taken by the buffer it is playing.
#include <alsa/asoundlib.h>

#include <algorithm>

#include "backend/sdl2/sdl2_private.h"

namespace platform::backend::sdl2 {
namespace {

std::string& LastFailure() {
    static std::string failure;
    return failure;
}

// ALSA prints every failure of its own on standard error ("ALSA lib ..."), eight lines on a host
// without a sound card; SDL reports the failure that matters, and so do we.
void QuietAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

bool StartAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    snd_lib_error_set_handler(QuietAlsaMessages);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    LastFailure() = SDL_GetError();
    return false;
}

// The device's buffer sets how late a beep is heard (it goes into what SDL has not taken yet)
// and how long a close takes (SDL waits out two or three buffers), while each buffer that a
// device paced by sleeps plays adds its oversleep (0.15-0.3 ms per buffer with SDL's disk
// driver, on a machine that others share). At most 32 ms: the last frames of a four-second sound
// then reach the disk driver before their time has passed, where 8 ms buffers ran 70-110 ms late.
constexpr std::uint32_t kBufferMilliseconds = 32;
constexpr Uint16 kSmallestBuffer = 64;

Uint16 BufferFramesFor(std::uint32_t framesPerSecond) {
    const std::uint32_t wanted = framesPerSecond * kBufferMilliseconds / 1000;
    Uint16 frames = kSmallestBuffer;
    while (frames * 2u <= wanted && frames < 0x4000) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

// How long a device that has played its last frames stays open before SDL closes it.
constexpr auto kIdleBeforeClosing = std::chrono::seconds(1);

// A device that has not asked for frames for this many buffers' time has stalled (its thread or
// the whole process stopped, a machine too busy to run it): its clock stops meanwhile.
constexpr int kStalledBuffers = 2;

}  // namespace

bool AudioDevice::Open(const AudioFormat& format) {
    if (device_ != 0 || abandoned_ || format.frames_per_second == 0 || format.BytesPerFrame() == 0) return false;
    if (format.bits_per_sample != 8 && format.bits_per_sample != 16) return false;
    // A device still closing would take frames from the new one's queue.
    JoinClosing();
    if (!StartAudio()) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.frames_per_second);
    wanted.format = format.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = BufferFramesFor(format.frames_per_second);
    wanted.callback = &AudioDevice::Pull;
    wanted.userdata = this;
    {
        const std::lock_guard lock(mutex_);
        waiting_.clear();
        taken_ = 0;
        pulled_ = 0;
        started_at_.reset();
        gap_frames_ = 0;
        silent_since_taken_ = 0;
        heard_ = 0;
        closing_device_ = false;
        delivered_ = false;
        reopening_ = false;
        rate_ = format.frames_per_second;
        bytes_per_frame_ = format.BytesPerFrame();
    }
    SDL_AudioSpec granted{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the callback always
    // gets the sound's own format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
    if (device_ == 0) {
        LastFailure() = SDL_GetError();
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        silence_ = granted.silence;
        buffer_time_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(granted.samples) / format.frames_per_second));
    }
    // At once: a device that is paused plays silence.
    SDL_PauseAudioDevice(device_, 0);
    queued_ = 0;
    return true;
}

void AudioDevice::Queue(std::span<const std::uint8_t> frames) {
    if (device_ == 0) return;
    const std::size_t whole = frames.size() / bytes_per_frame_ * bytes_per_frame_;
    if (abandoned_) {
        queued_ += whole / bytes_per_frame_;  // heard at once, as FramesHeard says
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // What was taken goes once it is at least half the queue, so each byte moves at most once.
        if (taken_ >= waiting_.size() - taken_) {
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
        }
        waiting_.insert(waiting_.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(whole));
        queued_ += whole / bytes_per_frame_;
    }
    changed_.notify_all();
}

void SDLCALL AudioDevice::Pull(void* self, Uint8* stream, int length) {
    static_cast<AudioDevice*>(self)->Fill(std::span(stream, static_cast<std::size_t>(std::max(length, 0))));
}

void AudioDevice::Fill(std::span<std::uint8_t> buffer) {
    std::unique_lock lock(mutex_);
    // The device starts before anything is queued (a paused one plays silence too): its first
    // buffer waits for the first frames, however long a busy machine takes to queue them, rather
    // than playing silence in front of the sound.
    if (pulled_ == 0) changed_.wait(lock, [&] { return waiting_.size() > taken_ || abandoned_ || closing_device_; });
    const bool deliveredNow = !delivered_ && DeliveredLocked();
    const Clock::time_point now = Clock::now();
    // Time that a stalled device did not play does not count.
    const Clock::duration late = now - asked_at_ - kStalledBuffers * buffer_time_;
    if (started_at_ && late > Clock::duration::zero()) {
        gap_frames_ += std::chrono::duration<double>(late).count() * rate_;
    }
    asked_at_ = now;
    const std::size_t taken = std::min(buffer.size(), waiting_.size() - taken_);
    std::copy_n(waiting_.begin() + static_cast<std::ptrdiff_t>(taken_), taken, buffer.begin());
    taken_ += taken;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(taken), buffer.end(), silence_);
    if (taken > 0) {
        if (!started_at_) started_at_ = now;
        // Silence played before these frames delays them.
        gap_frames_ += static_cast<double>(silent_since_taken_);
        silent_since_taken_ = 0;
        pulled_ += taken / bytes_per_frame_;
    }
    if (started_at_) silent_since_taken_ += (buffer.size() - taken) / bytes_per_frame_;
    lock.unlock();
    if (deliveredNow) changed_.notify_all();
}

// Frames heard by `now` by the device's clock: from its first frames on, less the silence it
// played in between and the time it stalled. It never runs ahead of what is queued, nor, while
// the device plays silence for want of frames, of what it has taken.
std::uint64_t AudioDevice::HeardByClockLocked(Clock::time_point now) const {
    if (!started_at_) return 0;
    const Clock::time_point until = std::min(now, asked_at_ + kStalledBuffers * buffer_time_);
    const double frames = std::chrono::duration<double>(until - *started_at_).count() * rate_ - gap_frames_;
    const std::uint64_t limit = silent_since_taken_ > 0 ? pulled_ : queued_;
    return std::min(limit, static_cast<std::uint64_t>(std::max(0.0, frames)));
}

std::uint64_t AudioDevice::FramesHeard() {
    if (device_ == 0) return 0;
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        waiting_.clear();
        taken_ = 0;
        return queued_;
    }
    heard_ = std::max(heard_, HeardByClockLocked(Clock::now()));
    return heard_;
}

void AudioDevice::RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite) {
    if (device_ == 0 || abandoned_) return;
    const std::lock_guard lock(mutex_);
    if (waiting_.size() > taken_) rewrite(std::span(waiting_).subspan(taken_));
}

// Once closing, SDL has handed on the last frames it took when it asks for more and none are left.
bool AudioDevice::DeliveredLocked() {
    if (!delivered_ && closing_device_ && waiting_.size() == taken_) delivered_ = true;
    return delivered_;
}

std::string AudioDevice::LastError() { return LastFailure(); }

void AudioDevice::Abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

void AudioDevice::Close() {
    if (device_ == 0) return;
    JoinClosing();
    {
        const std::lock_guard lock(mutex_);
        // What has been heard stays for SDL to take; a device behind the clock has not yet.
        const std::uint64_t heard = abandoned_ ? pulled_ : std::max(heard_, HeardByClockLocked(Clock::now()));
        const std::size_t owed = static_cast<std::size_t>(heard > pulled_ ? heard - pulled_ : 0) * bytes_per_frame_;
        waiting_.resize(taken_ + std::min(owed, waiting_.size() - taken_));
        // A first buffer still waiting for frames lets SDL's audio thread go on.
        closing_device_ = true;
        // SDL may have taken all that was heard already: then its next buffer is not waited for.
        DeliveredLocked();
    }
    changed_.notify_all();
    closing_ = std::thread(&AudioDevice::CloseInBackground, this, device_);
    device_ = 0;
}

// Once SDL has handed on what it still had to, the device idles a while before SDL closes it, so
// that a sound that follows soon (a beep after the sound) opens no device anew; a device that
// opens, or the backend's end, cuts the idling short.
void AudioDevice::CloseInBackground(SDL_AudioDeviceID device) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return delivered_; });
        changed_.wait_for(lock, kIdleBeforeClosing, [&] { return reopening_; });
    }
    SDL_CloseAudioDevice(device);
}

// A device being closed closes now rather than after idling.
void AudioDevice::JoinClosing() {
    if (!closing_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        reopening_ = true;
    }
    changed_.notify_all();
    closing_.join();
}

void AudioDevice::CloseAndWait() {
    Close();
    JoinClosing();
}

}  // namespace platform::backend::sdl2
