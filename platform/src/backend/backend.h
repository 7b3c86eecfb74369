// The one internal interface between the platform core and a backend (display, audio, input), the
// driver table that start-up picks a backend from, and the run's backend.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::backend {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// A rectangle in screen coordinates: left and top inside, right and bottom outside.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};

// A top-level window's pixels, its children composed in: rows of 32-bit XRGB, top row first,
// `stride` pixels apart (rows are padded, so never assume the width). They cover `area` of the
// screen, within the part of the window that lies on it; a window's pixels may come in several
// parts, each with an area of its own.
struct WindowPixels {
    const std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;  // in pixels
    PixelRect area;
    PixelRect changed;  // within area: what differs from the pixels handed over before
    // Every pixel of `area` is black (all zero bits), so a host may fill the changed part on its
    // side rather than take the pixels in.
    bool all_black = false;
};

// An icon decoded once: rows of 0xAARRGGBB, top row first, `width` pixels each; alpha 0 where the
// icon's mask leaves the background, else 255.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// A top-level window as the host shows it.
struct WindowPlacement {
    std::uint16_t window = 0;  // its HWND
    int x = 0;                 // the outer rectangle, in screen coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;  // visible and not minimised
    bool topmost = false;
    bool full_screen = false;  // covers the whole screen: the host keeps panels and docks below it
    std::string title;
    std::shared_ptr<const IconPixels> icon;  // its class icon, or null; the same pointer while unchanged

    bool operator==(const WindowPlacement&) const = default;
};

// Every top-level window, the front one first.
struct WindowLayout {
    std::vector<WindowPlacement> windows;

    bool operator==(const WindowLayout&) const = default;
};

// Interleaved PCM: 8-bit samples are unsigned, 16-bit ones signed little-endian.
struct AudioFormat {
    std::uint32_t frames_per_second = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;

    std::size_t BytesPerFrame() const { return std::size_t{channels} * (bits_per_sample / 8u); }
    bool operator==(const AudioFormat&) const = default;
};

// Every hook has a body that does what a backend without that part would do, so the core calls
// any hook of any backend without asking first. A plain Backend is a backend with nothing: the
// default screen size, no audio device and no events of its own.
//
// The audio hooks are called by the sound mixer, which may do so from its own thread; the mixer
// never calls them concurrently. Every other hook is called from the program's thread.
class Backend {
public:
    virtual ~Backend() = default;

    // ---- Display ----
    virtual ScreenSize Screen() const;
    // The display that this backend shows on, as other programs of the user reach it (instances
    // of a module on one display know of each other); empty when the screen is the program's own.
    virtual std::string DisplayName() const { return {}; }
    // Whether the host shows each top-level window where the platform places it, stacked as the
    // platform stacks them. A host that cannot (on Wayland a client neither places its windows nor
    // keeps them above others) is sent one shown window as it is, and several as the composed
    // screen: the pixels of one full-screen window, whose events stand for the front window's.
    virtual bool PlacesWindows() const { return true; }
    // The top-level windows have been created, placed, stacked, shown, hidden, retitled or
    // destroyed; a backend with windows of its own follows. Sent only when the layout differs from
    // the one sent before, and before the pixels of a window it creates or resizes.
    virtual void Arrange(const WindowLayout& /*layout*/) {}
    // The window that the program has made active (0: none); sent when it changes. A host that
    // has given the focus elsewhere gives it back.
    virtual void Activate(std::uint16_t /*window*/) {}
    // New pixels of a top-level window, to be shown by the next Present. The pixels are valid
    // only during the call.
    virtual void UpdateWindow(std::uint16_t /*window*/, const WindowPixels& /*pixels*/) {}
    // The program waits or a frame is due: what Arrange and UpdateWindow gave goes on the screen
    // now, in one settled frame.
    virtual void Present() {}

    // ---- Audio ----
    // Opens the device for one format; false when there is no device, or it is busy or cannot
    // play that format. At most one device is open at a time.
    virtual bool OpenAudio(const AudioFormat& /*format*/) { return false; }
    // Appends whole frames to what the open device plays.
    virtual void QueueAudio(std::span<const std::uint8_t> /*frames*/) {}
    // Frames queued since the device was opened that have been heard by now: played out, not
    // merely handed on to a lower layer. A device may go by its own clock here, so that one that
    // takes frames more slowly than real time is not waited for.
    virtual std::uint64_t FramesHeard() { return 0; }
    // Hands `rewrite` the frames queued that the device has not begun to play (the last ones
    // queued, in order), to change in place while the device takes none of them, so that a change
    // is heard without waiting for what is queued ahead. A device that cannot reach them does not
    // call it: they play as queued.
    virtual void RewriteUnplayedAudio(const std::function<void(std::span<std::uint8_t>)>& /*rewrite*/) {}
    // Closes the device: what has not been heard is dropped, while what has (by FramesHeard)
    // still reaches it, should the device not have taken all of it yet.
    virtual void CloseAudio() {}

    // ---- Input ----
    // Moves the events that the host has for the program into the core's queue (events.h).
    virtual void PumpEvents() {}
};

// One entry of the driver table. create() gives nothing when the backend cannot run here (no
// display, a library missing).
struct Driver {
    const char* name;
    const char* description;
    std::unique_ptr<Backend> (*create)();
    // Why the last create() gave nothing, in a few words; null or empty when it does not say.
    const char* (*why_not_started)() = nullptr;
};

// The drivers at hand: those entered by backend libraries, in the order they were entered, then
// the built-in headless one. SelectBackend goes by this order when it is given none; a run whose
// backend setting is unset tries sdl2 and then headless, loading sdl2's library first.
std::span<const Driver* const> Drivers();
// Enters the driver of a backend library ahead of the built-in ones; the library does so itself
// when it is loaded. A driver entered before is not entered again.
void RegisterDriver(const Driver& driver);
// Loads the library of a backend that the core knows by name, from the directory the core itself
// was loaded from (backend/loadable.cpp); false when no such backend is known or its library does
// not load. Only names the core knows are loaded, so a setting cannot name a file to load.
bool LoadDriverLibrary(std::string_view name);

// Tries the drivers named by `order` (all of `drivers` in their order when it is empty) and
// returns the first backend that starts, with its driver. Names that no driver has count as
// drivers that did not start. When the backend that starts is not the first one asked for, one
// line on `errors` says so; when none starts, one line says that too and nothing is returned.
struct Selection {
    std::unique_ptr<Backend> backend;
    const Driver* driver = nullptr;
};
Selection SelectBackend(std::span<const Driver* const> drivers, const std::vector<std::string>& order,
                        std::ostream& errors);

// The backend of this run, chosen on first use from the drivers and the backend setting; a plain
// Backend when none starts. Called on the program's thread only: a host such as SDL wants its
// video started, its events pumped and its windows made on one thread.
Backend& ActiveBackend();
// Ends the backend of this run, which tears down what it has in order (its audio device, its
// windows, then the host's libraries); the next ActiveBackend() chooses again. Whoever feeds its
// audio device (the sound mixer) must have ended first.
void EndActiveBackend();
// The name of the driver behind ActiveBackend(), or "none".
const char* ActiveBackendName();

// What ends the run when a backend's connection to its display has broken: the run cannot go on,
// and nothing may touch that connection again, not even to tear down (exit's destructors would,
// and hang there). It must not return. Whoever owns the run sets it, before the backend starts.
using DisplayLostEnd = void (*)(const char* display);
void SetDisplayLostEnd(DisplayLostEnd end);
// For a backend whose connection to `display` has broken: the run's end for a lost display, or,
// when none is set, one line on standard error and the process's end at once with status 1.
[[noreturn]] void DisplayLost(const char* display);

}  // namespace platform::backend
