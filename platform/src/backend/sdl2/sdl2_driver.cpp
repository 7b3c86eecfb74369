// The SDL2 backend's driver record and the backend itself: start-up, the display, the audio
// device (or a silent one), and SDL's events turned into the core's.
#include "backend/sdl2/sdl2_driver.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/events.h"
#include "backend/sdl2/sdl2_private.h"
#include "backend/silent_audio.h"
#include "core/settings.h"

namespace platform::backend::sdl2 {
namespace {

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
    // libdecor draws decorations that borderless windows do without, and prints on standard error
    // when it finds no plugin for them.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
}

class Sdl2Backend final : public Backend {
public:
    // `monitor`: the primary monitor on the X screen, when SDL runs on X11.
    explicit Sdl2Backend(std::optional<SDL_Rect> monitor) : monitor_(monitor) {}
    // In reverse of their making: the audio device (SDL lets it play out its last buffer), the
    // windows, then SDL itself.
    ~Sdl2Backend() override {
        silent_.Close();
        audio_.CloseAndWait();
        windows_.reset();
        SDL_Quit();
    }

    // The primary monitor, as the platform's screen; other monitors are left alone.
    ScreenSize Screen() const override {
        if (monitor_) return ScreenSize{monitor_->w, monitor_->h};
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return Backend::Screen();
        return ScreenSize{mode.w, mode.h};
    }

    std::string DisplayName() const override { return NameOfDisplay(SDL_GetCurrentVideoDriver()); }
    bool PlacesWindows() const override { return places_windows_; }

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
                // The last window closed, or the host asked the program to quit (SDL installs no
                // signal handlers here: the platform's own take the signals). The sound ends now,
                // so the program goes through its own teardown at once.
                audio_.Abandon();
                // A quit of the host's asks the active (else the front) window to close as the
                // window manager would; the last window's close came just before, with its
                // window: not sent twice.
                if (!close_posted_) PostEvent(CloseEvent(0));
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
                PostEvent(FocusEvent(window, true));
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                windows_->FocusLost(window);
                PostEvent(FocusEvent(window, false));
                break;
            case SDL_WINDOWEVENT_CLOSE:
                PostEvent(CloseEvent(window));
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
        PostEvent(PointerEvent(down, x, y, down && event.clicks == 2));
    }

    // Escape, letters and digits; other keys are not passed on. SDL's key codes for letters and
    // digits are their characters.
    static void HandleKey(const SDL_KeyboardEvent& event) {
        const SDL_Keycode key = event.keysym.sym;
        char pressed = 0;
        if (key == SDLK_ESCAPE) pressed = kEscapeKey;
        if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) pressed = static_cast<char>(key);
        if (pressed != 0 && event.repeat == 0) PostEvent(KeyEvent(pressed));
    }

    std::optional<SDL_Rect> monitor_;
    // Only X11 lets a client put its windows where it wants them and above others.
    bool places_windows_ = SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    std::unique_ptr<WindowSet> windows_ =
        std::make_unique<WindowSet>(monitor_ ? SDL_Point{monitor_->x, monitor_->y} : SDL_Point{0, 0}, places_windows_);
    AudioDevice audio_;
    SilentAudio silent_;
    bool said_silent_ = false;
    bool close_posted_ = false;  // during this round of PumpEvents
};

// An environment variable set for the length of SDL's video start-up and put back after it. Only
// the program's thread runs then: the mixer and every other thread of the platform start later.
class EnvironmentDuringInit {
public:
    // `onlyWhereUnset`: a value the user has given is kept.
    EnvironmentDuringInit(const char* name, const char* value, bool onlyWhereUnset) : name_(name) {
        const char* set = std::getenv(name);
        if (set != nullptr) before_ = set;
        if (set == nullptr || !onlyWhereUnset) ::setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe): see above
    }
    ~EnvironmentDuringInit() {
        // NOLINTBEGIN(concurrency-mt-unsafe): the program's thread alone, as above.
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        // NOLINTEND(concurrency-mt-unsafe)
    }
    EnvironmentDuringInit(const EnvironmentDuringInit&) = delete;
    EnvironmentDuringInit& operator=(const EnvironmentDuringInit&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The video drivers to try, in order: those SDL_VIDEODRIVER names, else X11 where DISPLAY is set
// and then Wayland where WAYLAND_DISPLAY is (SDL's own order: a desktop session with Xwayland
// sets both, and X11 places windows and keeps them above others where Wayland cannot). SDL's own
// search would try every driver it has, and those without a server print on their way.
std::vector<std::string> DriversToTry() {
    std::vector<std::string> drivers;
    if (const char* asked = std::getenv("SDL_VIDEODRIVER")) {
        std::string_view list = asked;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            if (comma != 0) drivers.emplace_back(list.substr(0, comma));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
        return drivers;
    }
    if (std::getenv("DISPLAY") != nullptr) drivers.emplace_back("x11");
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers.emplace_back("wayland");
    return drivers;
}

struct VideoStart {
    bool started = false;
    std::optional<SDL_Rect> monitor;  // the primary monitor on X11
    std::string why_not;              // every driver's reason, when none started
};

// SDL's video on one driver; false, with why, when it does not start there.
bool StartVideoOn(const std::string& driver, std::optional<SDL_Rect>& monitor, std::string& whyNot) {
    if (driver == "wayland" && !WaylandCompositorUsable(whyNot)) {
        whyNot = "Wayland: " + whyNot;
        return false;
    }
    if (driver == "x11") {
        // SDL's x11 driver makes Xlib safe for threads as it starts, which Xlib wants done before
        // the first connection: the monitor query's, opened first.
        AllowXlibThreads();
        // SDL knows outputs, not RandR's monitors: asked on a connection of our own, before SDL's.
        monitor = PrimaryMonitor();
    }
    // Set for each try: SDL_Quit, after a driver that did not start, clears them.
    SetHints();
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    whyNot = std::string("SDL: ") + SDL_GetError();
    if (const char* display = std::getenv("DISPLAY"); driver == "x11" && display != nullptr) {
        whyNot += std::string(" on display ") + display;
    }
    SDL_Quit();
    monitor.reset();
    return false;
}

VideoStart StartVideo(const std::vector<std::string>& drivers) {
    // The program takes no text input: X's input method opened in the C locale spares Xlib the
    // locale's compose table, about 10 ms of start-up.
    const EnvironmentDuringInit plainLocale("LC_ALL", "C", false);
    // SDL looks for the session bus (input methods, the screensaver), which the program needs
    // for nothing: without one, D-Bus would fork and run dbus-launch to start a bus for the
    // display, a few milliseconds and a daemon left behind.
    const EnvironmentDuringInit noBusStarted("DBUS_SESSION_BUS_ADDRESS", "disabled:", true);
    VideoStart start;
    for (const std::string& driver : drivers) {
        std::string whyNot;
        start.started = StartVideoOn(driver, start.monitor, whyNot);
        if (start.started) return start;
        start.why_not += (start.why_not.empty() ? "" : "; ") + whyNot;
    }
    return start;
}

std::string& Failure() {
    static std::string failure;
    return failure;
}

// Where the windows' pixels go: on X11 straight to the window (through OpenGL that costs about
// 300 ms more); elsewhere, as on Wayland, SDL has only its OpenGL way.
void SetDriverHints(const char* driver) {
    if (SDL_strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

std::unique_ptr<Backend> Create() {
    const std::vector<std::string> drivers = DriversToTry();
    if (drivers.empty()) {
        Failure() = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
        return nullptr;
    }
    QuietMissingExtensions();
    EndRunWhenDisplayIsLost();
    const VideoStart video = StartVideo(drivers);
    if (!video.started) {
        Failure() = video.why_not;
        return nullptr;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (DrawsNowhere(driver) && !AskedForByName(driver))) {
        Failure() = std::string("SDL found no display, only its ") + (driver != nullptr ? driver : "?") + " driver";
        SDL_Quit();
        return nullptr;
    }
    SetDriverHints(driver);
    return std::make_unique<Sdl2Backend>(video.monitor);
}

const char* WhyNotStarted() { return Failure().c_str(); }

}  // namespace

const Driver kDriver{"sdl2", "SDL2: a window per top-level window, audio device, mouse and focus", Create,
                     WhyNotStarted};

}  // namespace platform::backend::sdl2
