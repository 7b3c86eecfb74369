// The sound mixer: one sound (played once or looped) and the beep, fed to the backend's audio
// device well ahead of what has been heard, from a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "mmsystem/wave.h"

namespace platform::mmsystem {

// Queues up to this far ahead of the frames heard: how long the mixer may go without being run,
// on a busy machine, before the device runs dry. A beep does not wait behind it (it is mixed into
// what is queued and not yet played), and a stop drops what is queued.
inline constexpr std::uint32_t kLeadMilliseconds = 1000;

class Player {
public:
    // The run's mixer, started on first use on the caller's thread (the program's).
    static Player& Instance();
    static bool Running();
    // Ends the mixer: what plays stops, the device closes and its thread ends. The next Instance()
    // starts another.
    static void End();
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Until its last frame has been heard.
    bool SoundPlaying();
    // Stops what plays and starts `wave`, which must stay in memory while it plays. False when no
    // audio device opens for its format. A wave without frames only stops what plays.
    bool Play(const WaveImage& wave, bool loop);
    // Returns once the sound that plays now has been heard to its end, or has been stopped or
    // replaced, or the host has asked the run to end (which stops it); meanwhile runs
    // core::RunWaitPump every few milliseconds. Once the run is asked to end, Play starts nothing.
    void WaitForSound();
    // Stops the sound and the beep at once; what is queued is dropped.
    void Stop();
    // Mixes the tone over what plays, from the next frame queued, or plays it alone.
    void Beep();
    // Returns once nothing plays and the device is closed.
    void WaitUntilIdle();

    // Run by the mixer's thread at the start of each of its rounds, holding nothing (the test
    // support's, to hold the mixer up as a busy machine would). None is installed unless a test
    // build installs one, and a round then costs one load.
    using RoundHook = void (*)();
    static void InstallRoundHook(RoundHook hook);

private:
    struct Voice {
        std::span<const std::uint8_t> samples;  // whole frames
        std::size_t position = 0;               // in bytes
        bool loop = false;
    };

    Player();
    void Run();
    void Service();
    std::vector<std::uint8_t> NextFrames(std::uint64_t frames);
    void MixNextTone(std::span<std::uint8_t> frames);
    std::size_t TakeSoundBytes(std::vector<std::uint8_t>& out, std::size_t wanted);
    bool OpenDevice(const backend::AudioFormat& format);
    void CloseDevice();
    void StopLocked();
    bool SoundPlayingLocked() const { return sound_.has_value() || sound_end_.has_value(); }

    std::mutex mutex_;
    std::condition_variable changed_;  // wakes the mixer and whoever waits on it
    std::thread thread_;
    bool quit_ = false;

    backend::Backend* device_ = nullptr;  // the backend whose device is open; null when closed
    backend::AudioFormat format_;
    std::uint64_t queued_ = 0;  // frames since the device opened
    std::uint64_t heard_ = 0;

    std::optional<Voice> sound_;               // until all its frames are queued
    std::optional<std::uint64_t> sound_end_;   // then: the frame after its last, until heard
    std::optional<std::uint64_t> tone_frame_;  // the next frame of the beep's tone to mix
    std::uint64_t generation_ = 0;             // changes whenever the sound is stopped or replaced
};

}  // namespace platform::mmsystem
