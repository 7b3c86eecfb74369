// sndPlaySound and MessageBeep, judged by what reaches the headless audio sink.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "core/waiting_hooks.h"
#include "mmsystem/tone.h"
#include "platform/kernel.h"
#include "platform/mmsystem.h"
#include "platform/testing.h"
#include "platform/user.h"
#include "support/little_endian.h"
#include "support/platform_fixture.h"

using platform::testing::Call;
using platform::testing::PlayedAudio;
using platform::testing::PlayedStream;

namespace {

// The shape of a test sound. MakeWave writes it into the header, and the first test compares the
// sink's stream with it field by field.
struct Format {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    // One sample for each channel: 2 channels of 16 bits give 32 / 8 = 4 bytes, 1 channel of 8
    // bits gives 1.
    std::uint32_t FrameBytes() const { return channels * bits / 8u; }
};

using test_bytes::Put16;
using test_bytes::Put32;
using test_bytes::PutTag;

// 12 bytes of RIFF tag, size and WAVE tag, 24 of fmt chunk and 8 of data chunk header. A change to
// the chunks MakeWave writes has to change this too.
constexpr std::size_t kDataOffset = 44;  // of the samples in the images made below

// A canonical WAVE image whose sample bytes count up from 1, wrapping, so that order shows.
std::vector<std::uint8_t> MakeWave(Format format, std::uint32_t frames) {
    // 3001 frames of 16-bit stereo give 3001 * 4 = 12004 bytes.
    const std::uint32_t dataBytes = frames * format.FrameBytes();
    std::vector<std::uint8_t> image;
    PutTag(image, "RIFF");
    // The RIFF size leaves out its own tag and size field: 4 bytes of WAVE, 24 of fmt chunk and 8
    // of data header make 36, then come the samples.
    Put32(image, 36 + dataBytes);
    PutTag(image, "WAVE");
    PutTag(image, "fmt ");
    // Length of the fmt body that follows: 2 + 2 + 4 + 4 + 2 + 2.
    Put32(image, 16);
    // Tag 1 is PCM. It lands at byte 20 of the image, which a test below alters to get a format
    // that cannot play.
    Put16(image, 1);
    Put16(image, format.channels);
    Put32(image, format.rate);
    Put32(image, format.rate * format.FrameBytes());
    Put16(image, format.FrameBytes());
    Put16(image, format.bits);
    PutTag(image, "data");
    Put32(image, dataBytes);
    // The values run from 1 to 251 and start over. That period shares no factor with a power of
    // two, so a block of 256 bytes dropped or played twice shifts the pattern, and as no sample is
    // 0, zeros put in by anything else stand out.
    for (std::uint32_t i = 0; i < dataBytes; ++i) image.push_back(static_cast<std::uint8_t>(1 + i % 251));
    return image;
}

// Copies all that follows the header, so the image must hold at least kDataOffset bytes and no
// chunk after the data.
std::vector<std::uint8_t> SamplesOf(const std::vector<std::uint8_t>& image) {
    return {image.begin() + kDataOffset, image.end()};
}

// The pointer goes into the vector's own buffer: it holds only while the image lives and is not
// resized. It carries no length, so the callee has to go by the sizes inside the image.
LPCSTR AsSound(const std::vector<std::uint8_t>& image) { return reinterpret_cast<LPCSTR>(image.data()); }

// Every test starts with the headless sink in fast mode and an empty list of played streams, so
// stream indices count from 0 within the test. Tests that depend on timing switch to real time
// themselves.
class SoundTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        platform::testing::OverrideSetting("P16_BACKEND", "headless");
        platform::testing::OverrideSetting("P16_AUDIO", "fast");
        platform::testing::ClearPlayedAudio();
    }
    void TearDown() override {
        // Stops what a test left playing, a loop above all, which would not end by itself and
        // would keep the wait below from finishing.
        sndPlaySound(nullptr, 0);
        platform::testing::WaitUntilAudioIdle();
        platform::core::SetWaitPump(nullptr);
        platform::testing::ClearSettingOverrides();
        PlatformTest::TearDown();
    }
    static void UseAudio(const char* mode) { platform::testing::OverrideSetting("P16_AUDIO", mode); }

    // Waits (a bounded time) until the current stream holds at least `bytes` samples.
    static void WaitForSamples(std::size_t bytes) {
        // The steady clock does not jump when the system time is set, and the bound turns a sink
        // that gets nothing into a failure instead of a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            // A fresh copy on each pass. Only the newest stream counts, and the check for an empty
            // list has to come before back().
            const auto played = PlayedAudio();
            if (!played.empty() && played.back().samples.size() >= bytes) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // FAIL leaves this helper only; the calling test runs on with the failure recorded.
        FAIL() << "the sink never got " << bytes << " bytes";
    }
};

// The size check goes first because std::equal reads as many bytes of `whole` as `part` has. An
// empty part is a prefix of anything.
bool IsPrefixOf(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST_F(SoundTest, SynchronousSoundReachesTheSinkWholeBeforeItReturns) {
    // Frame sizes of 1, 2, 2 and 4 bytes, with both sample widths and both channel counts.
    const Format formats[] = {{8000, 1, 8}, {11025, 2, 8}, {22050, 1, 16}, {44100, 2, 16}};
    for (const Format& format : formats) {
        SCOPED_TRACE(testing::Message() << format.rate << " Hz, " << format.channels << " x " << format.bits);
        platform::testing::ClearPlayedAudio();
        const auto image = MakeWave(format, 3001);  // not a multiple of the mixer's chunks
        ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY), TRUE);
        const std::vector<PlayedStream> played = PlayedAudio();  // at once: nothing may come later
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].frames_per_second, format.rate);
        EXPECT_EQ(played[0].channels, format.channels);
        EXPECT_EQ(played[0].bits_per_sample, format.bits);
        EXPECT_EQ(played[0].samples, SamplesOf(image));
        // Equal samples alone would also hold for a sound that was queued in full and still
        // playing; the count of frames heard shows that the call waited for the end.
        EXPECT_EQ(played[0].frames_heard, 3001u) << "returned before the last frame was heard";
        platform::testing::WaitUntilAudioIdle();
    }
}

TEST_F(SoundTest, SynchronousSoundLastsItsLengthInRealTime) {
    UseAudio("realtime");
    const auto image = MakeWave({8000, 1, 8}, 1600);  // 0.2 s
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY), TRUE);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 1600 frames at 8000 a second take 200 ms. There is no upper bound, since a busy machine may
    // take longer.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    ASSERT_EQ(PlayedAudio().size(), 1u);
    EXPECT_EQ(PlayedAudio()[0].samples, SamplesOf(image));
}

// A busy machine may leave the mixer unrun for a while; the device plays on from what it has.
TEST_F(SoundTest, RealTimeSoundPlaysWholeThroughAMixerHeldUpMidSound) {
    UseAudio("realtime");
    const auto image = MakeWave({8000, 1, 8}, 12800);  // 1.6 s
    bool heldUp = false;
    // The pump runs while sndPlaySound waits, which lets the test step in during a synchronous
    // call.
    platform::core::SetWaitPump([&] {
        const auto played = PlayedAudio();
        // Acts once, after 1600 frames or 200 ms, when the sound is well under way. The check for
        // an empty list guards back().
        if (heldUp || played.empty() || played.back().frames_heard < 1600) return;
        // 300 ms are 2400 frames at this rate: the device has to hold that many in its queue to
        // get through the pause.
        platform::testing::HoldUpAudioMixer(std::chrono::milliseconds(300));
        heldUp = true;
    });
    ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY), TRUE);
    // Without this the test could pass on a sound that was never held up.
    ASSERT_TRUE(heldUp);
    const auto played = PlayedAudio();
    ASSERT_EQ(played.size(), 1u);
    const auto& heard = played[0].samples;
    const auto samples = SamplesOf(image);
    // With both ends given, the search stops at the shorter range. If the recording is a correct
    // but short prefix, differ.first is its end and the message shows its length.
    const auto differ = std::mismatch(heard.begin(), heard.end(), samples.begin(), samples.end());
    EXPECT_TRUE(heard == samples) << "the device ran dry: " << heard.size() << " bytes heard for " << samples.size()
                                  << ", the first wrong at " << differ.first - heard.begin();
}

TEST_F(SoundTest, AsynchronousSoundIsStoppedByNullAndKeptByNoStop) {
    UseAudio("realtime");
    // A minute of sound, far more than the test lets play, so that it ends only by being stopped.
    // The second sound, 80 frames or 10 ms, is soon over.
    const auto first = MakeWave({8000, 1, 8}, 8000 * 60);
    const auto second = MakeWave({8000, 1, 8}, 80);
    ASSERT_EQ(sndPlaySound(AsSound(first), SND_MEMORY | SND_ASYNC), TRUE) << "returns at once";
    // After this the stream exists and has started, which the checks of stream 0 below rely on.
    WaitForSamples(1);

    EXPECT_EQ(sndPlaySound(AsSound(second), SND_MEMORY | SND_ASYNC | SND_NOSTOP), FALSE);
    EXPECT_EQ(PlayedAudio().size(), 1u) << "the first sound goes on";
    EXPECT_FALSE(PlayedAudio()[0].closed);

    EXPECT_EQ(sndPlaySound(nullptr, 0), TRUE);
    // One copy taken right after the stop, so that the checks below see the same state. Closed,
    // shorter than the sound and a prefix of it: cut off, with nothing altered or added.
    const PlayedStream stopped = PlayedAudio()[0];
    EXPECT_TRUE(stopped.closed);
    EXPECT_LT(stopped.samples.size(), SamplesOf(first).size());
    EXPECT_TRUE(IsPrefixOf(stopped.samples, SamplesOf(first)));
    // SND_NOSTOP refuses only while another sound plays. This call is synchronous and leaves
    // stream 1 behind it.
    EXPECT_EQ(sndPlaySound(AsSound(second), SND_MEMORY | SND_NOSTOP), TRUE) << "nothing plays any more";

    ASSERT_EQ(sndPlaySound(AsSound(first), SND_MEMORY | SND_ASYNC), TRUE);
    WaitForSamples(1);
    ASSERT_EQ(sndPlaySound(AsSound(second), SND_MEMORY), TRUE) << "a new sound replaces the one that plays";
    const auto played = PlayedAudio();
    // In the order they were opened: the long sound stopped by null, the short one, the long one
    // again, and the short one that replaced it. The refused call opened none.
    ASSERT_EQ(played.size(), 4u);
    EXPECT_TRUE(played[2].closed);
    EXPECT_LT(played[2].samples.size(), SamplesOf(first).size());
    EXPECT_EQ(played[3].samples, SamplesOf(second));
}

TEST_F(SoundTest, LoopRepeatsUntilStoppedAndOnlyWhenAsynchronous) {
    const auto image = MakeWave({8000, 1, 8}, 100);
    const auto samples = SamplesOf(image);
    ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY | SND_ASYNC | SND_LOOP), TRUE);
    // 301 bytes are three whole passes and the first byte of a fourth, so at least three seams
    // between passes are checked.
    WaitForSamples(samples.size() * 3 + 1);
    ASSERT_EQ(sndPlaySound(nullptr, 0), TRUE);
    const PlayedStream looped = PlayedAudio().at(0);
    for (std::size_t i = 0; i < looped.samples.size(); ++i) {
        // Byte 99 is the last of a pass, with value 100; byte 100 must be samples[0] again, with
        // value 1. A gap or a lost byte at a seam fails here.
        ASSERT_EQ(looped.samples[i], samples[i % samples.size()]) << "at " << i;
    }

    ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY | SND_LOOP), TRUE) << "a synchronous loop would never return";
    // Equal to one pass exactly: without SND_ASYNC the loop flag is ignored.
    EXPECT_EQ(PlayedAudio().at(1).samples, samples);
}

TEST_F(SoundTest, WhatCannotPlayFailsAtOnceWithNothingPlayed) {
    const auto good = MakeWave({8000, 1, 8}, 8000);
    auto notPcm = good;
    // Low byte of the format tag: 12 bytes of RIFF header and 8 of fmt chunk header come before
    // it.
    notPcm[20] = 3;
    struct Case {
        const char* what;
        // Points into `good` and `notPcm`, which therefore have to outlive the table.
        LPCSTR sound;
        UINT flags;
        std::optional<Call> fail;  // injected on its first call
        const char* audio;
    };
    const Case cases[] = {
        {"no audio device (fault)", AsSound(good), SND_MEMORY, Call::OpenAudioDevice, "fast"},
        {"no audio device (setting)", AsSound(good), SND_MEMORY, std::nullopt, "none"},
        {"sndPlaySound fails", AsSound(good), SND_MEMORY, Call::sndPlaySound, "fast"},
        {"an image that does not parse", AsSound(notPcm), SND_MEMORY, std::nullopt, "fast"},
        {"a file name", "chime.wav", SND_SYNC, std::nullopt, "fast"},
        {"a number for a pointer", MAKEINTRESOURCE(102), SND_MEMORY, std::nullopt, "fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before FailCall, whose 1 names the first call counted from here.
        platform::testing::ResetCalls();
        if (c.fail) platform::testing::FailCall(*c.fail, 1);
        UseAudio(c.audio);
        EXPECT_EQ(sndPlaySound(c.sound, c.flags), FALSE);
        // The list is not cleared between cases, so a stream opened late by an earlier case fails
        // here as well.
        EXPECT_TRUE(PlayedAudio().empty());
    }
}

// A module whose one sound resource is a WAVE image that its RIFF size says is longer than it is.
class ResourceSoundTest : public SoundTest {
protected:
    // Bytes, records and module are members because the instance is made from them and they have
    // to last until TearDown destroys it. A failed assertion leaves this method only, with loaded_
    // still 0.
    void Install(std::vector<std::uint8_t> bytes) {
        bytes_ = std::move(bytes);
        resources_[0] = {600, nullptr, 102, nullptr, RES_PRELOAD, bytes_};
        module_ = {"soundmod", "sound module", 0x030A, 1024, 8192, true, resources_, {}};
        instance_ = platform::CreateInstance(module_);
        ASSERT_NE(instance_, 0);
        // FindResource takes the name before the type, while the record above gives the type, 600,
        // before the name, 102.
        loaded_ = LoadResource(instance_, FindResource(instance_, MAKEINTRESOURCE(102), MAKEINTRESOURCE(600)));
        ASSERT_NE(loaded_, 0);
    }
    // Gives up the resource, then the instance it came from, before the base class resets audio.
    // The sounds here are synchronous, so none still plays from the resource by then.
    void TearDown() override {
        if (loaded_ != 0) FreeResource(loaded_);
        platform::DestroyInstance(instance_);
        SoundTest::TearDown();
    }
    // Each call is paired with a GlobalUnlock of loaded_ at the end of the test.
    LPCSTR Lock() { return static_cast<LPCSTR>(LockResource(loaded_)); }

    std::vector<std::uint8_t> bytes_;  // exactly the resource's length, so that overruns show
    platform::ResourceRecord resources_[1]{};
    platform::ModuleRecord module_{};
    HINSTANCE instance_ = 0;
    HGLOBAL loaded_ = 0;
};

TEST_F(ResourceSoundTest, ResourceLengthBoundsTheImage) {
    auto image = MakeWave({8000, 1, 8}, 400);
    // The image shrinks from 444 to 344 bytes: the data header still claims 400 samples and only
    // 300 are there.
    image.resize(image.size() - 100);  // the data chunk runs past the resource's end
    Install(image);
    EXPECT_EQ(sndPlaySound(Lock(), SND_MEMORY), FALSE);
    EXPECT_TRUE(PlayedAudio().empty());
    GlobalUnlock(loaded_);
}

TEST_F(ResourceSoundTest, OversizedRiffPlaysWhatTheResourceHolds) {
    auto image = MakeWave({8000, 1, 8}, 400);
    // The high byte of the little-endian size: 436, or 0x1B4, becomes 0x7F0001B4.
    image[7] = 0x7F;  // a RIFF size far beyond the resource; the chunks inside still fit
    Install(image);
    EXPECT_EQ(sndPlaySound(Lock(), SND_MEMORY), TRUE);
    ASSERT_EQ(PlayedAudio().size(), 1u);
    EXPECT_EQ(PlayedAudio()[0].samples, SamplesOf(image));
    GlobalUnlock(loaded_);
}

// Sum of squared deviations from silence of 16-bit mono frames first .. first + count.
double Energy(const std::vector<std::uint8_t>& samples, std::size_t first, std::size_t count) {
    double sum = 0;
    for (std::size_t frame = first; frame < first + count; ++frame) {
        // Low byte first. The cast brings back the sign: FF FF is 65535 as an int and -1 as a
        // sample. The caller keeps first + count within the frames there are.
        const auto value = static_cast<std::int16_t>(samples[2 * frame] | (samples[2 * frame + 1] << 8));
        sum += static_cast<double>(value) * value;
    }
    return sum;
}

TEST_F(SoundTest, BeepAlonePlaysADecayingToneOfItsOwn) {
    MessageBeep(MB_ICONEXCLAMATION);
    // The beep plays on after MessageBeep returns, so the recording is complete only once the
    // device is idle.
    platform::testing::WaitUntilAudioIdle();
    const auto played = PlayedAudio();
    ASSERT_EQ(played.size(), 1u);
    const PlayedStream& beep = played[0];
    EXPECT_EQ(beep.channels, 1u);
    // An assertion, because the frame count and Energy below read two bytes a frame.
    ASSERT_EQ(beep.bits_per_sample, 16u);
    const std::size_t frames = beep.samples.size() / 2;
    // At 8000 frames a second this would ask for 800 frames, give or take 80.
    EXPECT_NEAR(static_cast<double>(frames), beep.frames_per_second / 10.0, beep.frames_per_second / 100.0) << "100 ms";
    const std::size_t tenth = frames / 10;
    const double start = Energy(beep.samples, 0, tenth);
    const double end = Energy(beep.samples, frames - tenth, tenth);
    // Energy goes with the square of the amplitude, so a factor of 100 means the last tenth is at
    // most about a tenth as loud as the first.
    EXPECT_GT(start, 100.0 * end) << "it decays";
    // A tail of zeros would pass the ratio above; the tone has to be still sounding at its end.
    EXPECT_GT(end, 0.0);
}

// The sound with the beep's whole tone mixed over it from `frame` on.
std::vector<std::uint8_t> WithToneFrom(std::vector<std::uint8_t> samples, std::uint64_t frame) {
    const platform::backend::AudioFormat format{8000, 1, 8};
    const std::size_t frames = platform::mmsystem::ToneFrames(format.frames_per_second);
    // Frames serve as bytes here because the format is 8-bit mono. The whole tone has to fit:
    // frame + frames may not exceed the number of samples, or subspan is out of range.
    platform::mmsystem::MixTone(std::span(samples).subspan(static_cast<std::size_t>(frame), frames), format, 0);
    return samples;
}

// A click during a sound is answered at once: the tone goes into what is queued and not yet
// heard, however far ahead the sound is queued.
TEST_F(SoundTest, BeepMixesOverAPlayingSoundFromTheFirstFrameNotYetHeard) {
    UseAudio("realtime");                             // so that the sound is surely still playing when the beep comes
    const auto image = MakeWave({8000, 1, 8}, 4800);  // long enough that the beep ends inside it
    const auto samples = SamplesOf(image);
    std::optional<std::uint64_t> heardBefore;
    std::uint64_t heardAfter = 0;
    platform::core::SetWaitPump([&] {
        const auto heard = [] { return PlayedAudio().back().frames_heard; };
        // Beeps once, after 800 frames or 100 ms of sound. heardBefore doubles as the mark that it
        // is done.
        if (heardBefore || PlayedAudio().empty() || heard() < 800) return;
        heardBefore = heard();
        MessageBeep(MB_OK);  // as a click handled during the sound would
        // The device plays on during MessageBeep, so the exact frame where the tone begins is
        // unknown. The two readings enclose it.
        heardAfter = heard();
    });
    ASSERT_EQ(sndPlaySound(AsSound(image), SND_MEMORY), TRUE);
    ASSERT_TRUE(heardBefore);

    const auto played = PlayedAudio();
    ASSERT_EQ(played.size(), 1u) << "the beep used the sound's device";
    ASSERT_EQ(played[0].samples.size(), samples.size()) << "the sound played to its end";
    ASSERT_NE(played[0].samples, samples) << "no tone mixed in";
    std::optional<std::uint64_t> toneStart;
    // Tries each frame between the readings and compares the whole recording, so a match also
    // shows that the sound is unaltered before and after the tone.
    for (std::uint64_t frame = *heardBefore; frame <= heardAfter && !toneStart; ++frame) {
        if (played[0].samples == WithToneFrom(samples, frame)) toneStart = frame;
    }
    EXPECT_TRUE(toneStart) << "the whole tone is not in the frames heard from " << *heardBefore << " to " << heardAfter
                           << ", when the click came";
}

}  // namespace
