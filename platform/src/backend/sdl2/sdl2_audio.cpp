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

// The device's buffer sets how long the last sample takes to be heard after the queue has run
// dry and how long closing takes (SDL waits out two or three buffers), while each buffer a
// device paced by sleeps plays adds its oversleep: about 8 ms gave the shortest runs (4 and 16 ms
// were slower with SDL's disk driver).
constexpr std::uint32_t kBufferMilliseconds = 8;
constexpr Uint16 kSmallestBuffer = 64;

Uint16 BufferFramesFor(std::uint32_t framesPerSecond) {
    const std::uint32_t wanted = framesPerSecond * kBufferMilliseconds / 1000;
    Uint16 frames = kSmallestBuffer;
    while (frames < wanted && frames < 0x4000) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

}  // namespace

bool AudioDevice::Open(const AudioFormat& format) {
    if (device_ != 0 || abandoned_ || format.frames_per_second == 0 || format.BytesPerFrame() == 0) return false;
    if (format.bits_per_sample != 8 && format.bits_per_sample != 16) return false;
    // A device still closing would take frames from the new one's queue.
    if (closing_.joinable()) closing_.join();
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
        pulled_at_ = Clock::now();
        closing_device_ = false;
    }
    SDL_AudioSpec granted{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the callback always
    // gets the sound's own format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
    if (device_ == 0) {
        LastFailure() = SDL_GetError();
        return false;
    }
    // At once: a device that is paused plays silence.
    SDL_PauseAudioDevice(device_, 0);
    rate_ = format.frames_per_second;
    bytes_per_frame_ = format.BytesPerFrame();
    silence_ = granted.silence;
    buffer_frames_ = granted.samples;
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
    }
    queued_ += whole / bytes_per_frame_;
    arrived_.notify_all();
}

void SDLCALL AudioDevice::Pull(void* self, Uint8* stream, int length) {
    static_cast<AudioDevice*>(self)->Fill(std::span(stream, static_cast<std::size_t>(std::max(length, 0))));
}

void AudioDevice::Fill(std::span<std::uint8_t> buffer) {
    std::unique_lock lock(mutex_);
    // The device starts before anything is queued (a paused one plays silence too): its first
    // buffer waits for the first frames, however long a busy machine takes to queue them, rather
    // than playing silence in front of the sound.
    if (pulled_ == 0) arrived_.wait(lock, [&] { return waiting_.size() > taken_ || abandoned_ || closing_device_; });
    const std::size_t taken = std::min(buffer.size(), waiting_.size() - taken_);
    std::copy_n(waiting_.begin() + static_cast<std::ptrdiff_t>(taken_), taken, buffer.begin());
    taken_ += taken;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(taken), buffer.end(), silence_);
    if (taken == 0) return;
    pulled_ += taken / bytes_per_frame_;
    pulled_at_ = Clock::now();
}

std::uint64_t AudioDevice::FramesHeard() {
    if (device_ == 0) return 0;
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
        waiting_.clear();
        taken_ = 0;
        return queued_;
    }
    // What was taken last plays for one buffer's time from when it was taken.
    const double since = std::chrono::duration<double>(Clock::now() - pulled_at_).count() * rate_;
    const auto playing = static_cast<std::uint64_t>(std::max(0.0, static_cast<double>(buffer_frames_) - since));
    return pulled_ - std::min(playing, pulled_);
}

void AudioDevice::RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite) {
    if (device_ == 0 || abandoned_) return;
    const std::lock_guard lock(mutex_);
    if (waiting_.size() > taken_) rewrite(std::span(waiting_).subspan(taken_));
}

std::string AudioDevice::LastError() { return LastFailure(); }

void AudioDevice::Abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    arrived_.notify_all();
}

void AudioDevice::Close() {
    if (device_ == 0) return;
    if (closing_.joinable()) closing_.join();
    {
        // A first buffer still waiting for frames lets SDL's audio thread end.
        const std::lock_guard lock(mutex_);
        closing_device_ = true;
    }
    arrived_.notify_all();
    closing_ = std::thread(SDL_CloseAudioDevice, device_);
    device_ = 0;
}

void AudioDevice::CloseAndWait() {
    Close();
    if (closing_.joinable()) closing_.join();
}

}  // namespace platform::backend::sdl2
