// A look at the Wayland compositor before SDL is let near it: SDL 2.26 crashes in its video
// start-up on a compositor without a seat (kiosks, headless compositors), and libwayland prints
// its own failures on standard error. libwayland-client is opened by name, as SDL's own driver
// opens it, rather than linked: the backend needs it only where SDL's Wayland driver does.
#include <dlfcn.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "backend/sdl2/sdl2_private.h"

namespace platform::backend::sdl2 {
namespace {

// What of libwayland-client the look needs, taken by name from the library SDL loads too.
struct WaylandClient {
    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_display_get_error) get_error = nullptr;
    decltype(&wl_proxy_marshal_constructor) marshal_constructor = nullptr;
    decltype(&wl_proxy_add_listener) add_listener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    decltype(&wl_log_set_handler_client) set_log_handler = nullptr;
    const wl_interface* registry_interface = nullptr;
};

template <typename Function>
bool Take(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept for the run: the log handler set in it must stay for SDL's connection.
const WaylandClient* LoadWaylandClient() {
    static const WaylandClient* loaded = []() -> const WaylandClient* {
        void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static WaylandClient client;
        const bool complete = Take(library, "wl_display_connect", client.connect) &&
                              Take(library, "wl_display_disconnect", client.disconnect) &&
                              Take(library, "wl_display_roundtrip", client.roundtrip) &&
                              Take(library, "wl_display_get_error", client.get_error) &&
                              Take(library, "wl_proxy_marshal_constructor", client.marshal_constructor) &&
                              Take(library, "wl_proxy_add_listener", client.add_listener) &&
                              Take(library, "wl_proxy_destroy", client.destroy) &&
                              Take(library, "wl_log_set_handler_client", client.set_log_handler);
        client.registry_interface = static_cast<const wl_interface*>(dlsym(library, "wl_registry_interface"));
        return complete && client.registry_interface != nullptr ? &client : nullptr;
    }();
    return loaded;
}

// libwayland's last message, in place of the line it would print: the reason a run gives is ours.
std::string& LastLibraryMessage() {
    static std::string message;
    return message;
}

void KeepLibraryMessage(const char* format, va_list arguments) {
    std::array<char, 256> text{};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    std::string_view message = text.data();
    if (message.starts_with("error: ")) message.remove_prefix(7);
    while (!message.empty() && (message.back() == '\n' || message.back() == '.')) message.remove_suffix(1);
    LastLibraryMessage() = message;
}

// The globals that SDL's Wayland driver needs to start and to show a window.
struct Globals {
    bool compositor = false;
    bool shm = false;
    bool shell = false;
    bool seat = false;
};

void NoteGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
                std::uint32_t /*version*/) {
    auto& globals = *static_cast<Globals*>(data);
    const std::string_view offered = interface;
    if (offered == "wl_compositor") globals.compositor = true;
    if (offered == "wl_shm") globals.shm = true;
    if (offered == "xdg_wm_base") globals.shell = true;
    if (offered == "wl_seat") globals.seat = true;
}

void NoteGlobalGone(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener kRegistryListener{NoteGlobal, NoteGlobalGone};

const char* MissingGlobal(const Globals& globals) {
    if (!globals.compositor) return "wl_compositor";
    if (!globals.shm) return "wl_shm";
    if (!globals.shell) return "xdg_wm_base";
    if (!globals.seat) return "wl_seat";
    return nullptr;
}

// The globals the compositor offers, after one round trip; false, with why, when it cannot be asked.
bool AskGlobals(const WaylandClient& client, wl_display* display, Globals& globals, std::string& whyNot) {
    auto* registry = reinterpret_cast<wl_proxy*>(client.marshal_constructor(
        reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY, client.registry_interface, nullptr));
    if (registry == nullptr) {
        whyNot = "cannot ask the compositor for its globals";
        return false;
    }
    client.add_listener(registry, reinterpret_cast<void (**)()>(const_cast<wl_registry_listener*>(&kRegistryListener)),
                        &globals);
    const bool answered = client.roundtrip(display) >= 0;
    if (!answered)
        whyNot =
            std::string("the compositor did not answer: ") + std::generic_category().message(client.get_error(display));
    client.destroy(registry);
    return answered;
}

}  // namespace

bool WaylandCompositorUsable(std::string& whyNot) {
    const WaylandClient* client = LoadWaylandClient();
    if (client == nullptr) {
        whyNot = "libwayland-client is not installed";
        return false;
    }
    client->set_log_handler(KeepLibraryMessage);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string shown = name != nullptr ? name : "wayland-0";
    LastLibraryMessage().clear();
    errno = 0;
    wl_display* display = client->connect(nullptr);
    if (display == nullptr) {
        const std::string why = !LastLibraryMessage().empty() ? LastLibraryMessage()
                                : errno != 0                  ? std::generic_category().message(errno)
                                                              : "no compositor answers";
        whyNot = "cannot connect to " + shown + ": " + why;
        return false;
    }
    Globals globals;
    std::string unanswered;
    const bool asked = AskGlobals(*client, display, globals, unanswered);
    client->disconnect(display);
    if (!asked) {
        whyNot = shown + ": " + unanswered;
        return false;
    }
    if (const char* missing = MissingGlobal(globals)) {
        whyNot = "the compositor at " + shown + " offers no " + missing +
                 (std::string_view(missing) == "wl_seat" ? " (no input devices)" : "");
        return false;
    }
    return true;
}

}  // namespace platform::backend::sdl2
