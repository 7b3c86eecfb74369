// The SDL2 backend's private parts, shared by its sources only: one SDL window per top-level
// window, the audio device, and the full-screen state on X11. The only header that includes SDL.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"

namespace platform::backend::sdl2 {

// A window's pixels put on the screen with Xlib, for a visual that SDL has no window surface for
// (10 bits per channel). Created at the window's size; null, with the reason, when the visual
// cannot take such pixels (a colour map's) or the window is not on X11.
class DirectFramebuffer {
public:
    static std::unique_ptr<DirectFramebuffer> Create(SDL_Window* window, std::string& whyNot);
    ~DirectFramebuffer();
    DirectFramebuffer(const DirectFramebuffer&) = delete;
    DirectFramebuffer& operator=(const DirectFramebuffer&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // XRGB rows `stride` pixels apart into `rect` (in the window's coordinates, inside it).
    void Store(const SDL_Rect& rect, const std::uint32_t* pixels, std::size_t stride);
    void Show(const SDL_Rect& rect);

    struct Parts;  // Xlib's, known to its source only

private:
    DirectFramebuffer() = default;

    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<Parts> parts_;
};

// The host's windows of the platform's top-level windows: created, placed, stacked and shown as
// the layout says, each drawn from its own window's pixels.
class WindowSet {
public:
    // `origin`: where the platform's screen (the primary monitor) starts on the host's.
    // `placesWindows`: the host puts windows where they are asked to be and stacks them; one that
    // does not (Wayland) is given one window, the composed screen (Backend::PlacesWindows).
    WindowSet(SDL_Point origin, bool placesWindows) : origin_(origin), places_windows_(placesWindows) {}
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;
    ~WindowSet();

    void Arrange(const WindowLayout& layout);
    void Activate(std::uint16_t window);
    void Update(std::uint16_t window, const WindowPixels& pixels);
    void Present();
    // The pixels of the last Present again, after the host has lost them.
    void Redraw(std::uint32_t sdlWindowId);
    // The platform's window behind an SDL window, 0 when it is none of ours.
    std::uint16_t WindowOf(std::uint32_t sdlWindowId) const;
    // Where the window's outer rectangle starts on the screen.
    SDL_Point OriginOf(std::uint16_t window) const;

    // What the host says about the input focus.
    void FocusGained(std::uint16_t window);
    void FocusLost(std::uint16_t window);
    // Another program's window has come up: without a window manager, or over them under one that
    // does not hold them above, the topmost windows go back above it.
    void WindowCameUp(std::uint64_t hostId);

private:
    struct HostWindow {
        SDL_Window* sdl = nullptr;
        WindowPlacement placed;
        bool shown = false;
        bool map_asked = false;                     // shown, but the host has not yet said that it has mapped it
        SDL_Rect dirty{0, 0, 0, 0};                 // updated since the last Present, in the window's coordinates
        std::unique_ptr<DirectFramebuffer> direct;  // when SDL has no surface for the window
        // Black parts that the host fills itself (a new full-screen window's background would
        // otherwise be written into a fresh window surface and copied by the X server). SDL's
        // surface gets them only where it is put on the screen or written.
        std::vector<SDL_Rect> black_unwritten;  // black on the screen or soon, not yet in the surface
        std::vector<SDL_Rect> black_to_fill;    // for the host to fill at the next Present
        SDL_Surface* black_surface = nullptr;   // the surface that the black parts are missing from
    };

    // Where an update's pixels go: SDL's window surface, else a framebuffer of our own; neither,
    // with one line on standard error per run, when the display's visual takes neither.
    struct Target {
        SDL_Surface* surface = nullptr;
        DirectFramebuffer* direct = nullptr;
        int width = 0;
        int height = 0;
    };
    Target TargetOf(HostWindow& host);

    HostWindow* Create(const WindowPlacement& placement);
    void Follow(HostWindow& host, const WindowPlacement& placement);
    void TakeFocusFor(std::uint16_t active);
    static bool LeaveBlackToHost(HostWindow& host, const Target& target, const SDL_Rect& rect);
    static void WriteUnwrittenBlack(HostWindow& host, const SDL_Rect& within);
    static void PresentBlack(HostWindow& host);
    static void ForgetBlack(HostWindow& host);
    static void RedrawSurface(HostWindow& host, const SDL_Rect& whole);
    bool Show(HostWindow& host);  // false when the window cannot be drawn, and is not mapped
    void FinishShowing(HostWindow& host);

    void KeepScreenWindow(const WindowLayout& layout);

    SDL_Point origin_;
    bool places_windows_;
    std::map<std::uint16_t, HostWindow> windows_;
    std::vector<std::uint16_t> stacking_;         // as the last layout had them, the front one first
    std::uint16_t active_ = 0;                    // the window the platform has made active
    std::uint16_t host_focus_ = 0;                // the window that the host says has the focus
    std::uint16_t raise_asked_ = 0;               // the window raised to take the focus back, until it has
    std::optional<bool> without_window_manager_;  // known once the first window exists
};

// The window manager's full-screen state (_NET_WM_STATE_FULLSCREEN), which keeps panels below a
// window that covers a monitor and keeps the window where it is. Set on a window that is not yet
// mapped, it takes effect as the window is mapped; on a mapped one, the window manager is asked.
// Off X11, SDL's own full-screen state, which is the compositor's.
void SetFullScreenState(SDL_Window* window, bool fullScreen, bool mapped);

// SDL asks for RandR without looking whether the server has it, and the X extension library then
// prints "extension missing" on standard error (servers without RandR, such as some VNC servers):
// the missing extensions that matter are SDL's to report. For the whole run, before SDL starts.
void QuietMissingExtensions();
// A broken connection to the X server ends the run at once (DisplayLost). For the whole
// run, before SDL starts: Xlib puts its own handler in place only where none is.
void EndRunWhenDisplayIsLost();

// Xlib safe for use from more than one thread. SDL's x11 driver does the same as it starts;
// either must come before the first connection is opened (the process-wide error handlers set
// before it hold no connection).
void AllowXlibThreads();
// Whether SDL's Wayland driver can start on the compositor that WAYLAND_DISPLAY names and show
// windows there (SDL 2.26 crashes on one without a seat); why not, when it cannot. From then on
// libwayland's own messages do not reach standard error.
bool WaylandCompositorUsable(std::string& whyNot);
// Where the primary monitor lies on the X screen of $DISPLAY (RandR's primary, else the first
// Xinerama head), asked on a connection of its own; nothing where the server knows no monitors
// or none can be reached.
std::optional<SDL_Rect> PrimaryMonitor();

// Without a window manager nobody keeps topmost windows above the ones mapped later or gives
// them the focus back; the backend does. False off X11.
bool RunsWithoutWindowManager(SDL_Window* window);
// Windows of other programs that are mapped or restacked come as SDL_SYSWMEVENTs from now on.
void WatchOtherWindows(SDL_Window* window);
// The X window that such an event says was mapped or restacked, 0 for any other event.
std::uint64_t WindowComingUp(const SDL_SysWMmsg& message);
// The X window of an SDL window, 0 off X11.
std::uint64_t HostIdOf(SDL_Window* window);
// Whether the window manager says that it keeps the window above others (_NET_WM_STATE_ABOVE).
// fvwm ignores that state unless told to honour it; xfwm4 keeps a full-screen window above the
// others without saying so. True off X11.
bool HeldAbove(SDL_Window* window);
// Whether `window`, one of the screen's top-level windows (the window manager's frames, where it
// frames them) and none of `ours`, is shown over one of ours. False off X11.
bool CameOver(std::uint64_t window, std::span<SDL_Window* const> ours);
// Asks the host to map a hidden window without waiting for it, so that the window manager's
// part overlaps the drawing; false when it cannot be asked (off X11).
bool AskToMap(SDL_Window* window);
// Blocks until the window that AskToMap asked for is mapped.
void WaitUntilMapped(SDL_Window* window);
// Fills rectangles of the window with one pixel value on the host's side, so that their pixels
// need not pass through to it; false when it cannot (off X11).
bool FillOnHost(SDL_Window* window, std::span<const SDL_Rect> rects, Uint32 pixel);
// Raises the window above its siblings and, when asked, gives it the input focus.
void RaiseAndFocus(SDL_Window* window, bool focus);

// The SDL audio device, opened at the format asked for (SDL converts when the hardware differs),
// fed from a queue of our own that SDL's audio thread takes whole buffers from. The program's
// thread opens it as a sound starts or a beep comes, rewrites what is unplayed for a beep, and
// closes it as a sound stops; the sound mixer's thread queues frames, asks what was heard and
// closes it once all was; the mixer's lock keeps any two of these apart. Abandon comes from the
// program's thread as it pumps SDL's events, CloseAndWait from there as the backend ends.
//
// What has been heard goes by the device's own clock, from the moment it first took frames: a
// driver that asks for them more slowly than real time (SDL's disk driver sleeps a little too
// long for every buffer) is not waited for, though it still gets every frame heard.
class AudioDevice {
public:
    ~AudioDevice() { CloseAndWait(); }

    bool Open(const AudioFormat& format);
    void Queue(std::span<const std::uint8_t> frames);
    std::uint64_t FramesHeard();
    // What SDL has not yet taken; what it has taken plays within one buffer.
    void RewriteUnplayed(const std::function<void(std::span<std::uint8_t>)>& rewrite);
    // Drops what has not been heard; what has, SDL still takes. Then closes in the background,
    // once the device has idled a second: SDL waits out two or three buffers in its close, which
    // the program need not wait for. The device is gone once the next Open or CloseAndWait returns.
    void Close();
    // Closes, and returns once SDL has taken what was heard and closed the device.
    void CloseAndWait();
    // The run is ending: everything is taken as heard at once and nothing more is opened.
    void Abandon();
    // Why the last Open failed, in SDL's words.
    static std::string LastError();

private:
    using Clock = std::chrono::steady_clock;

    static void SDLCALL Pull(void* self, Uint8* stream, int length);
    void Fill(std::span<std::uint8_t> buffer);
    std::uint64_t HeardByClockLocked(Clock::time_point now) const;
    bool DeliveredLocked();
    void CloseInBackground(SDL_AudioDeviceID device);
    void JoinClosing();

    SDL_AudioDeviceID device_ = 0;
    std::thread closing_;
    std::uint32_t rate_ = 0;
    std::size_t bytes_per_frame_ = 0;
    std::uint8_t silence_ = 0;
    std::uint64_t queued_ = 0;  // frames queued since it opened

    // Shared with SDL's audio thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> waiting_;  // queued; taken up to `taken_`, which Queue moves back to 0
    std::size_t taken_ = 0;
    std::uint64_t pulled_ = 0;                     // frames the device has taken
    Clock::duration buffer_time_{};                // what the device takes at a time, as time
    std::optional<Clock::time_point> started_at_;  // when it first took frames: its clock starts
    Clock::time_point asked_at_{};                 // when it last asked for a buffer
    double gap_frames_ = 0;                        // silence it played between frames, and stalls
    std::uint64_t silent_since_taken_ = 0;         // silence it has played since it last took frames
    std::uint64_t heard_ = 0;                      // as last reported: never goes back
    bool closing_device_ = false;                  // Close has begun: nothing more will be queued
    bool delivered_ = false;                       // and SDL has handed on the last frames it took
    bool reopening_ = false;                       // a close is to end at once: a device opens or the backend ends
    std::atomic<bool> abandoned_ = false;
};

}  // namespace platform::backend::sdl2
