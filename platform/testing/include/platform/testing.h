// The platform's test support, a library that only tests link: a record of calls, fault
// injection, counters of live handles and held locks, the audio the headless backend played,
// pixels, injected events and settings. The product's libraries carry none of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/calls.h"
#include "core/handle_kind.h"

namespace platform::testing {

using core::Call;
using core::CallName;

struct RecordedCall {
    Call call;
    std::vector<std::int64_t> args;  // integers as passed, pointers as their address
};

// The record is kept only while recording is on.
void StartRecording();
void StopRecording();
const std::vector<RecordedCall>& RecordedCalls();
std::vector<RecordedCall> RecordedCallsOf(Call call);

// Makes calls number nth .. nth + count - 1 of a function (counted from 1 since the last
// ResetCalls) give that function's failure result.
void FailCall(Call call, unsigned nth, unsigned count = 1);
// Runs `work` once, when the next call of a function enters it (before the call does anything).
void WhenCalled(Call call, std::function<void()> work);
// How often a function has been called since the last ResetCalls.
unsigned CallCount(Call call);
// Clears the counts, the injected faults, the WhenCalled work and the record.
void ResetCalls();

using core::HandleKind;
using core::kHandleKindCount;

std::size_t LiveHandles(HandleKind kind);
std::size_t HeldLocks(HandleKind kind);

// Pixels of GDI surfaces as 0x00RRGGBB (monochrome bitmaps give black or white); nothing for
// an unknown bitmap or a position outside it.
std::optional<std::uint32_t> BitmapPixel(std::uint16_t bitmap, int x, int y);
std::optional<std::uint32_t> ScreenPixel(int x, int y);
// Resizes the in-memory screen (cleared to black); false for a size it cannot have.
bool SetScreenSize(int width, int height);

// ---- Sound ----
// What the headless audio device was given during one opening: the format, every sample queued
// in order (beeps mixed in, and in real time the silence it played where its queue ran dry before
// more came), and how many of the frames queued had been heard when it was last asked or closed.
struct PlayedStream {
    std::uint32_t frames_per_second = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::vector<std::uint8_t> samples;
    std::uint64_t frames_heard = 0;
    bool closed = false;
};
// One stream per opening of the headless audio device since the last ClearPlayedAudio.
std::vector<PlayedStream> PlayedAudio();
void ClearPlayedAudio();
// Returns once nothing plays and the audio device is closed (never while a sound loops).
void WaitUntilAudioIdle();
// Keeps the sound mixer's thread from running for `duration`, from its next round, as a busy
// machine may: what the device has queued must see it through.
void HoldUpAudioMixer(std::chrono::milliseconds duration);

// ---- Input ----
// Queue events as a host would deliver them: a top-level window's host window gaining or losing
// the focus (which the window gets as WM_ACTIVATE, WA_ACTIVE or WA_INACTIVE), a left click at a screen position
// (press and release; twice for a double click), and the host's close of a window (0: the
// active one, else the front one on the screen), which the window gets as WM_CLOSE; a key
// pressed, which the active (else the front) window gets as WM_KEYDOWN with the virtual-key code
// (Escape, letters and digits: a host passes on no other keys).
void InjectFocus(std::uint16_t window, bool gained);
void InjectClick(int x, int y, bool doubleClick = false);
void InjectClose(std::uint16_t window);
void InjectKey(std::uint16_t virtualKey);
std::size_t PendingEvents();

// ---- The wait pump ----
// Runs `work` once, at the start of the next round of the wait pump (what the platform does while
// a call such as a synchronous sound makes the program wait): before the window system presents,
// delivers the pending events and repaints.
// `work` may inject events and arm itself again.
void AtNextWaitPump(std::function<void()> work);
// Does at once the wait pump's input and painting: delivers the pending events to the window
// procedures and paints the windows that need it.
void DeliverPendingEvents();

// ---- Settings ----
// Makes the platform read `value` for the P16_ variable `name` (nullopt: as if unset) in place of
// the environment, from now on.
void OverrideSetting(std::string_view name, std::optional<std::string_view> value);
void ClearSettingOverrides();

}  // namespace platform::testing
