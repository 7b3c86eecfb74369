// The sound mixer's state machine and thread.
#include "mmsystem/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/calls.h"
#include "core/end_request.h"
#include "core/waiting_hooks.h"
#include "mmsystem/tone.h"

using platform::core::Call;

namespace platform::mmsystem {
namespace {

// How often the mixer tops the device up. Within one period it queues up to this many chunks of
// kChunkMilliseconds while the device is short of the lead, so that the lead fills at once and a
// sink that plays as fast as it can is fed quickly, but a looped sound still grows the output at
// a bounded rate.
constexpr auto kMixerPeriod = std::chrono::milliseconds(2);
constexpr int kRoundsPerPeriod = 8;
constexpr std::uint32_t kChunkMilliseconds = 100;
// How often a waiting caller runs the wait pump.
constexpr auto kWaitPumpPeriod = std::chrono::milliseconds(5);

// The beep's own format, for when it plays alone.
constexpr backend::AudioFormat kToneFormat{22050, 1, 16};

backend::AudioFormat DeviceFormatOf(const WaveFormat& format) {
    return backend::AudioFormat{format.samples_per_second, format.channels, format.bits_per_sample};
}

std::uint64_t FramesIn(std::uint32_t milliseconds, const backend::AudioFormat& format) {
    return std::max<std::uint64_t>(1, std::uint64_t{format.frames_per_second} * milliseconds / 1000);
}

std::atomic<Player::RoundHook> roundHook{nullptr};

std::unique_ptr<Player>& ThePlayer() {
    static std::unique_ptr<Player> player;
    return player;
}

}  // namespace

Player& Player::Instance() {
    std::unique_ptr<Player>& player = ThePlayer();
    if (!player) player.reset(new Player());
    return *player;
}

bool Player::Running() { return ThePlayer() != nullptr; }

void Player::End() { ThePlayer().reset(); }

Player::Player() {
    // The backend is made first: a player left to the process's exit goes before it.
    backend::ActiveBackend();
    const core::EndSignalsBlocked signalsToTheProgram;
    thread_ = std::thread([this] { Run(); });
}

Player::~Player() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        CloseDevice();
    }
    changed_.notify_all();
    thread_.join();
}

bool Player::SoundPlaying() {
    const std::lock_guard lock(mutex_);
    return SoundPlayingLocked();
}

bool Player::Play(const WaveImage& wave, bool loop) {
    {
        const std::lock_guard lock(mutex_);
        StopLocked();
        if (wave.samples.empty()) return true;
        if (core::EndRequested()) return false;  // the run is ending: no sound starts
        if (!OpenDevice(DeviceFormatOf(wave.format))) return false;
        sound_ = Voice{wave.samples, 0, loop};
    }
    changed_.notify_all();
    return true;
}

void Player::WaitForSound() {
    std::unique_lock lock(mutex_);
    const std::uint64_t generation = generation_;
    const auto playing = [&] { return generation_ == generation && SoundPlayingLocked() && !core::EndRequested(); };
    // The window system gets at least one round, however fast the sound ends, so that what
    // happened before the call (a click, a lost activation) is answered while it lasts.
    do {
        lock.unlock();
        core::RunWaitPump();
        lock.lock();
        if (!playing()) break;
        changed_.wait_for(lock, kWaitPumpPeriod, [&] { return !playing(); });
    } while (playing());
    // Asked to end the run, the sound stops with the wait.
    if (generation_ == generation && core::EndRequested()) StopLocked();
}

void Player::Stop() {
    {
        const std::lock_guard lock(mutex_);
        StopLocked();
    }
    changed_.notify_all();
}

void Player::Beep() {
    {
        const std::lock_guard lock(mutex_);
        if (device_ == nullptr && !OpenDevice(kToneFormat)) return;
        tone_frame_ = 0;  // a beep during a beep starts the tone again
        // From the first frame the device has not begun to play; Service mixes the rest.
        device_->RewriteUnplayedAudio([this](std::span<std::uint8_t> unplayed) { MixNextTone(unplayed); });
    }
    changed_.notify_all();
}

void Player::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return device_ == nullptr; });
}

void Player::InstallRoundHook(RoundHook hook) { roundHook.store(hook, std::memory_order_release); }

void Player::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (const RoundHook hook = roundHook.load(std::memory_order_acquire); hook != nullptr) {
            lock.unlock();
            hook();
            lock.lock();
            if (quit_) break;
        }
        if (device_ == nullptr) {
            changed_.wait(lock);
            continue;
        }
        Service();
        changed_.notify_all();
        changed_.wait_for(lock, kMixerPeriod);
    }
}

// One top-up: queue up to the lead, note the end of the sound once heard, and close the device
// when nothing is left to hear.
void Player::Service() {
    const std::uint64_t lead = FramesIn(kLeadMilliseconds, format_);
    const std::uint64_t chunk = FramesIn(kChunkMilliseconds, format_);
    for (int round = 0; round < kRoundsPerPeriod; ++round) {
        heard_ = device_->FramesHeard();
        if (sound_end_ && heard_ >= *sound_end_) sound_end_.reset();
        if (queued_ >= heard_ + lead || (!sound_ && !tone_frame_)) break;
        const std::vector<std::uint8_t> frames = NextFrames(std::min(heard_ + lead - queued_, chunk));
        if (frames.empty()) break;
        device_->QueueAudio(frames);
        queued_ += frames.size() / format_.BytesPerFrame();
    }
    if (!sound_ && !sound_end_ && !tone_frame_ && heard_ >= queued_) CloseDevice();
}

// Up to `frames` frames of the sound with the tone mixed over them; silence under the tone where
// the sound has ended. Empty when neither has anything left.
std::vector<std::uint8_t> Player::NextFrames(std::uint64_t frames) {
    const std::size_t frameBytes = format_.BytesPerFrame();
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(frames) * frameBytes);
    const std::size_t soundBytes = TakeSoundBytes(out, static_cast<std::size_t>(frames) * frameBytes);
    if (tone_frame_) {
        const std::uint64_t toneLeft = ToneFrames(format_.frames_per_second) - *tone_frame_;
        const std::size_t toneBytes = static_cast<std::size_t>(std::min(frames, toneLeft)) * frameBytes;
        if (soundBytes < toneBytes) out.resize(toneBytes, SilenceByte(format_));
        MixNextTone(out);
    }
    return out;
}

// Mixes the beep's tone over `frames`, which follow those it was last mixed over, as far as the
// tone goes; the beep is over once its last frame is mixed.
void Player::MixNextTone(std::span<std::uint8_t> frames) {
    if (!tone_frame_) return;
    const std::size_t frameBytes = format_.BytesPerFrame();
    const std::uint64_t toneLeft = ToneFrames(format_.frames_per_second) - *tone_frame_;
    const std::uint64_t toneFrames = std::min<std::uint64_t>(frames.size() / frameBytes, toneLeft);
    MixTone(frames.first(static_cast<std::size_t>(toneFrames) * frameBytes), format_, *tone_frame_);
    *tone_frame_ += toneFrames;
    if (toneFrames == toneLeft) tone_frame_.reset();
}

// Appends up to `wanted` bytes of the sound to `out`, going round again for a loop. Once the last
// frame of a sound that does not loop is taken, notes where it ends.
std::size_t Player::TakeSoundBytes(std::vector<std::uint8_t>& out, std::size_t wanted) {
    std::size_t taken = 0;
    while (sound_ && taken < wanted) {
        Voice& voice = *sound_;
        const std::size_t count = std::min(wanted - taken, voice.samples.size() - voice.position);
        const auto part = voice.samples.subspan(voice.position, count);
        out.insert(out.end(), part.begin(), part.end());
        taken += count;
        voice.position += count;
        if (voice.position < voice.samples.size()) break;
        if (voice.loop) {
            voice.position = 0;
        } else {
            sound_.reset();
            sound_end_ = queued_ + taken / format_.BytesPerFrame();
        }
    }
    return taken;
}

bool Player::OpenDevice(const backend::AudioFormat& format) {
    if (!core::EnterCall(Call::OpenAudioDevice, format.frames_per_second, format.channels, format.bits_per_sample)) {
        return false;
    }
    backend::Backend& backend = backend::ActiveBackend();
    if (!backend.OpenAudio(format)) return false;
    device_ = &backend;
    format_ = format;
    queued_ = 0;
    heard_ = 0;
    return true;
}

void Player::CloseDevice() {
    if (device_ == nullptr) return;
    device_->CloseAudio();
    device_ = nullptr;
    tone_frame_.reset();
}

void Player::StopLocked() {
    sound_.reset();
    sound_end_.reset();
    ++generation_;
    CloseDevice();
}

}  // namespace platform::mmsystem
