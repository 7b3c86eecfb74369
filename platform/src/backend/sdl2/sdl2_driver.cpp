// The SDL2 backend's driver record and the backend itself: start-up, the display, the audio
// device (or a silent one), and SDL's events turned into the core's.
#include "backend/sdl2/sdl2_driver.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

#include "backend/events.h"
#include "backend/sdl2/sdl2_private.h"
#include "backend/silent_audio.h"
#include "core/settings.h"

namespace platform::backend::sdl2 {
namespace {

constexpr std::uint16_t kInactive = 0;  // WA_INACTIVE
constexpr std::uint16_t kActive = 1;    // WA_ACTIVE

// SDL's drivers that draw nowhere: SDL falls back to them when no display opens, which would
// make a run without a display look like one with it. Taken only when asked for by name.
bool DrawsNowhere(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// The display as other programs of the user reach it, for SDL's video driver `driver`.
std::string NameOfDisplay(const char* driver) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string shown = driver != nullptr ? driver : "";
    if (shown == "x11" && display != nullptr) return shown + ":" + display;
    if (shown == "wayland" && wayland != nullptr) return shown + ":" + wayland;
    return shown;
}

bool AskedForByName(std::string_view driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && driver == asked;
}

void SetHints() {
    // The platform's own signal handlers end the run; SDL's would replace them at its init.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface goes straight to the window; through OpenGL it costs about 300 ms more.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The click that activates a window is a click on it too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A presentation lasts seconds: asking a screensaver over D-Bus to hold off costs more.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Losing the focus must not minimise the backdrop.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A compositor would only add a frame of latency to a window that covers the screen.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "1");
    // SDL's displays are not the platform's screen (PrimaryMonitor asks the server itself), and
    // no window here changes modes: SDL's RandR probe of every output, a few round trips each,
    // would only lengthen its start-up (about 4 ms under openbox on Xvfb, more with more outputs).
    SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
}

class Sdl2Backend final : public Backend {
public:
    // `monitor`: the primary monitor on the X screen, when SDL runs on X11.
    explicit Sdl2Backend(std::optional<SDL_Rect> monitor) : monitor_(monitor) {}
    // The backend goes as the process ends.
    ~Sdl2Backend() override {
        // Both before SDL goes.
        windows_.reset();
        // An audio thread left to end with the process keeps SDL's audio as it is.
        if (audio_.EndWithProcess()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        } else {
            SDL_Quit();
        }
    }

    // The primary monitor, as the platform's screen; other monitors are left alone.
    ScreenSize Screen() const override {
        if (monitor_) return ScreenSize{monitor_->w, monitor_->h};
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return Backend::Screen();
        return ScreenSize{mode.w, mode.h};
    }

    std::string DisplayName() const override { return NameOfDisplay(SDL_GetCurrentVideoDriver()); }

    void Arrange(const WindowLayout& layout) override { windows_->Arrange(layout); }
    void Activate(std::uint16_t window) override { windows_->Activate(window); }
    void UpdateWindow(std::uint16_t window, const WindowPixels& pixels) override { windows_->Update(window, pixels); }
    void Present() override { windows_->Present(); }

    // Without a device of the host's, a silent one: a sound lasts its length all the same.
    bool OpenAudio(const AudioFormat& format) override {
        if (core::CurrentSettings().audio == core::AudioMode::None) return false;
        if (audio_.Open(format)) return true;
        if (!said_silent_) {
            said_silent_ = true;
            std::cerr << "platform: no audio device (" << AudioDevice::LastError() << "); sounds play silently\n";
        }
        return silent_.Open(format);
    }
    void QueueAudio(std::span<const std::uint8_t> frames) override {
        if (silent_.IsOpen()) {
            silent_.Queue(frames);
        } else {
            audio_.Queue(frames);
        }
    }
    std::uint64_t FramesHeard() override { return silent_.IsOpen() ? silent_.FramesHeard() : audio_.FramesHeard(); }
    // The silent device has nothing to rewrite: nothing of it is heard.
    void RewriteUnplayedAudio(const std::function<void(std::span<std::uint8_t>)>& rewrite) override {
        if (!silent_.IsOpen()) audio_.RewriteUnplayed(rewrite);
    }
    void CloseAudio() override {
        silent_.Close();
        audio_.Close();
    }

    void PumpEvents() override {
        close_posted_ = false;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) Handle(event);
    }

private:
    void Handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: HandleButton(event.button); break;
            case SDL_KEYDOWN: HandleKey(event.key); break;
            case SDL_SYSWMEVENT: windows_->WindowCameUp(WindowComingUp(*event.syswm.msg)); break;
            case SDL_QUIT:
                // SIGINT, SIGTERM or the last window closed: the sound ends now, so the program
                // goes through its own teardown at once.
                audio_.Abandon();
                // A signal asks the active (else the front) window to close as the window manager
                // would; the last window's close came just before, with its window: not sent twice.
                if (!close_posted_) PostEvent(Event{EventKind::Close, 0, 0, 0, 0, false});
                break;
            default: break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& event) {
        const std::uint16_t window = windows_->WindowOf(event.windowID);
        if (window == 0) return;
        switch (event.event) {
            case SDL_WINDOWEVENT_EXPOSED: windows_->Redraw(event.windowID); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                windows_->FocusGained(window);
                PostEvent(Event{EventKind::Activation, window, kActive, 0, 0, false});
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                windows_->FocusLost(window);
                PostEvent(Event{EventKind::Activation, window, kInactive, 0, 0, false});
                break;
            case SDL_WINDOWEVENT_CLOSE:
                PostEvent(Event{EventKind::Close, window, 0, 0, 0, false});
                close_posted_ = true;
                break;
            default: break;
        }
    }

    void HandleButton(const SDL_MouseButtonEvent& event) {
        if (event.button != SDL_BUTTON_LEFT) return;
        const std::uint16_t window = windows_->WindowOf(event.windowID);
        if (window == 0) return;
        const SDL_Point origin = windows_->OriginOf(window);
        const auto x = static_cast<std::int16_t>(origin.x + event.x);
        const auto y = static_cast<std::int16_t>(origin.y + event.y);
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        PostEvent(Event{down ? EventKind::ButtonDown : EventKind::ButtonUp, 0, 0, x, y, down && event.clicks == 2});
    }

    // Escape, letters and digits, as their virtual-key codes; other keys are not passed on.
    static void HandleKey(const SDL_KeyboardEvent& event) {
        const SDL_Keycode key = event.keysym.sym;
        std::uint16_t code = 0;
        if (key == SDLK_ESCAPE) code = 0x1B;
        if (key >= SDLK_a && key <= SDLK_z) code = static_cast<std::uint16_t>('A' + (key - SDLK_a));
        if (key >= SDLK_0 && key <= SDLK_9) code = static_cast<std::uint16_t>(key);
        if (code == 0 || event.repeat != 0) return;
        Event posted{EventKind::Key, 0, 0, 0, 0, false};
        posted.key = code;
        PostEvent(posted);
    }

    std::optional<SDL_Rect> monitor_;
    std::unique_ptr<WindowSet> windows_ =
        std::make_unique<WindowSet>(monitor_ ? SDL_Point{monitor_->x, monitor_->y} : SDL_Point{0, 0});
    AudioDevice audio_;
    SilentAudio silent_;
    bool said_silent_ = false;
    bool close_posted_ = false;  // during this round of PumpEvents
};

// An environment variable set for the length of SDL's video start-up and put back after it. The
// program's thread reads the environment meanwhile only under the environment's lock; SDL and
// the monitor query before it only read it.
class EnvironmentDuringInit {
public:
    // `onlyWhereUnset`: a value the user has given is kept.
    EnvironmentDuringInit(const char* name, const char* value, bool onlyWhereUnset) : name_(name) {
        const std::lock_guard hold(core::EnvironmentMutex());
        const char* set = std::getenv(name);
        if (set != nullptr) before_ = set;
        if (set == nullptr || !onlyWhereUnset) ::setenv(name, value, 1);
    }
    ~EnvironmentDuringInit() {
        const std::lock_guard hold(core::EnvironmentMutex());
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvironmentDuringInit(const EnvironmentDuringInit&) = delete;
    EnvironmentDuringInit& operator=(const EnvironmentDuringInit&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The video drivers SDL tries: the hint set by ChooseVideoDrivers, or SDL_VIDEODRIVER, which SDL
// reads in its place.
std::string_view DriversTried() {
    const char* drivers = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return drivers != nullptr ? drivers : "";
}
bool X11TriedFirst() {
    const std::string_view drivers = DriversTried();
    return drivers.starts_with("x11") && (drivers.size() == 3 || drivers[3] == ',');
}

// The primary monitor, asked before SDL's video start-up when SDL tries x11 first, else once SDL
// has started on x11. Where x11 is the only driver tried, the monitor found is the run's screen
// whether or not SDL starts, and the program is told it at once, so that its own start-up goes on
// beside SDL's. The query does not run beside SDL's start-up: libXext keeps unguarded state shared
// by every connection (its generic-event records, made and dropped as connections use extensions
// and close), which two threads setting up connections at once corrupt.
class MonitorQuery {
public:
    MonitorQuery() {
        if (!X11TriedFirst()) return;
        // SDL's connection, opened on this thread, is used on the program's thread afterwards.
        AllowXlibThreads();
        asked_ = true;
        found_ = PrimaryMonitor();
        if (found_ && DriversTried() == "x11") TellDisplay(ScreenSize{found_->w, found_->h}, NameOfDisplay("x11"));
    }

    // Once SDL_Init has returned: the monitor when SDL runs on x11, else nothing. SDL is not
    // asked when it did not start: that would put its own words in place of why.
    std::optional<SDL_Rect> Result(bool sdlStarted) const {
        if (!sdlStarted) return std::nullopt;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || SDL_strcmp(driver, "x11") != 0) return std::nullopt;
        return asked_ ? found_ : PrimaryMonitor();
    }

private:
    bool asked_ = false;
    std::optional<SDL_Rect> found_;
};

struct VideoStart {
    bool started = false;
    std::optional<SDL_Rect> monitor;  // the primary monitor on X11
};

VideoStart StartVideo() {
    // The program takes no text input: X's input method opened in the C locale spares Xlib the
    // locale's compose table, about 10 ms of start-up.
    const EnvironmentDuringInit plainLocale("LC_ALL", "C", false);
    // SDL looks for the session bus (input methods, the screensaver), which the program needs
    // for nothing: without one, D-Bus would fork and run dbus-launch to start a bus for the
    // display, a few milliseconds and a daemon left behind.
    const EnvironmentDuringInit noBusStarted("DBUS_SESSION_BUS_ADDRESS", "disabled:", true);
    // Once the environment is set: the query reads it too.
    const MonitorQuery monitor;
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    return VideoStart{started, monitor.Result(started)};
}

std::string& Failure() {
    static std::string failure;
    return failure;
}

// SDL's own search tries every driver it has, and those without a server to talk to print on
// their way (Wayland's "XDG_RUNTIME_DIR is invalid"): only the ones the environment names are
// tried, unless SDL_VIDEODRIVER chooses.
bool ChooseVideoDrivers() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
    std::string drivers;
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers = "wayland";
    if (std::getenv("DISPLAY") != nullptr) drivers = drivers.empty() ? "x11" : drivers + ",x11";
    if (drivers.empty()) {
        Failure() = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return true;
}

std::unique_ptr<Backend> StartBackend() {
    SetHints();
    if (!ChooseVideoDrivers()) return nullptr;
    QuietMissingExtensions();
    EndRunWhenDisplayIsLost();
    const VideoStart video = StartVideo();
    if (!video.started) {
        const char* display = std::getenv("DISPLAY");
        Failure() = std::string("SDL: ") + SDL_GetError();
        if (display != nullptr) Failure() += std::string(" on display ") + display;
        SDL_Quit();
        return nullptr;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (DrawsNowhere(driver) && !AskedForByName(driver))) {
        Failure() = std::string("SDL found no display, only its ") + (driver != nullptr ? driver : "?") + " driver";
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<Sdl2Backend>(video.monitor);
}

// The backend may be started on a thread of the platform's own, which ends afterwards: SDL frees
// the thread-local data it made there (its error text, among others) only for threads of its own,
// so it is given back here. On a thread that goes on using SDL, SDL makes it anew when needed.
std::unique_ptr<Backend> Create() {
    std::unique_ptr<Backend> backend = StartBackend();
    SDL_TLSCleanup();
    return backend;
}

const char* WhyNotStarted() { return Failure().c_str(); }

}  // namespace

const Driver kDriver{"sdl2", "SDL2: a window per top-level window, audio device, mouse and focus", Create,
                     WhyNotStarted};

}  // namespace platform::backend::sdl2
