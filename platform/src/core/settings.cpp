// Parsing of the P16_ settings, the one copy of them that the platform reads, and the
// environment's lock.
#include "core/settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/testing.h"

namespace platform::core {
namespace {

constexpr std::string_view kKnownBackends[] = {"sdl2", "headless"};

struct NamedValue {
    std::string_view name;
    std::uint16_t value;
};
constexpr NamedValue kShowCommands[] = {
    {"SW_HIDE", 0},          {"SW_SHOWNORMAL", 1},      {"SW_NORMAL", 1},         {"SW_SHOWMINIMIZED", 2},
    {"SW_SHOWMAXIMIZED", 3}, {"SW_MAXIMIZE", 3},        {"SW_SHOWNOACTIVATE", 4}, {"SW_SHOW", 5},
    {"SW_MINIMIZE", 6},      {"SW_SHOWMINNOACTIVE", 7}, {"SW_SHOWNA", 8},         {"SW_RESTORE", 9},
};
constexpr std::uint16_t kLargestShowCommand = 9;
constexpr int kLargestScreenExtent = 32767;  // coordinates are 16-bit signed

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> ParseBackends(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view name = Trimmed(text.substr(0, comma));
        bool known = false;
        for (std::string_view candidate : kKnownBackends) known = known || candidate == name;
        if (!known) return std::nullopt;
        names.emplace_back(name);
        if (comma == std::string_view::npos) return names;
        text.remove_prefix(comma + 1);
    }
}

struct Size {
    int width;
    int height;
};
std::optional<Size> ParseScreenSize(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = ParseNumber<int>(text.substr(0, x));
    const auto height = ParseNumber<int>(text.substr(x + 1));
    const auto fits = [](std::optional<int> extent) {
        return extent && *extent >= 1 && *extent <= kLargestScreenExtent;
    };
    if (!fits(width) || !fits(height)) return std::nullopt;
    return Size{*width, *height};
}

// A count of bytes, with an optional suffix K, M or G (binary multiples); at least one byte.
std::optional<std::uint64_t> ParseByteCount(std::string_view text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k': shift = 10; break;
            case 'M':
            case 'm': shift = 20; break;
            case 'G':
            case 'g': shift = 30; break;
            default: break;
        }
    }
    if (shift != 0) text.remove_suffix(1);
    const auto number = ParseNumber<std::uint64_t>(text);
    if (!number || *number == 0 || *number > (UINT64_MAX >> shift)) return std::nullopt;
    return *number << shift;
}

std::optional<AudioMode> ParseAudioMode(std::string_view text) {
    if (text == "realtime") return AudioMode::Realtime;
    if (text == "fast") return AudioMode::Fast;
    if (text == "none") return AudioMode::None;
    return std::nullopt;
}

std::optional<SaveScreenAt> ParseSaveScreenAt(std::string_view text) {
    if (text == "sound-start") return SaveScreenAt::SoundStart;
    if (text == "exit") return SaveScreenAt::Exit;
    return std::nullopt;
}

std::optional<std::uint16_t> ParseShowCommand(std::string_view text) {
    for (const NamedValue& command : kShowCommands) {
        if (command.name == text) return command.value;
    }
    const auto number = ParseNumber<std::uint16_t>(text);
    if (number && *number <= kLargestShowCommand) return number;
    return std::nullopt;
}

// Stores what `parse` makes of a set variable, or names the variable on `errors`.
template <class Parse, class Store>
void Read(const SettingLookup& lookup, std::ostream& errors, const char* name, const char* expected, Parse parse,
          Store store) {
    const char* raw = lookup(name);
    if (raw == nullptr) return;
    if (auto value = parse(std::string_view(raw))) {
        store(*value);
    } else {
        errors << "platform: " << name << "=\"" << raw << "\" is not " << expected << "; using the default\n";
    }
}

// Values that tests set in-process; they stand in front of the environment.
std::map<std::string, std::optional<std::string>, std::less<>>& Overrides() {
    static std::map<std::string, std::optional<std::string>, std::less<>> overrides;
    return overrides;
}

const char* LookUpSetting(const char* name) {
    const auto& overrides = Overrides();
    if (auto it = overrides.find(std::string_view(name)); it != overrides.end()) {
        return it->second ? it->second->c_str() : nullptr;
    }
    return std::getenv(name);
}

std::optional<Settings>& Current() {
    static std::optional<Settings> current;
    return current;
}

// Guards the overrides and the settings read from them, which threads may reach at once.
std::mutex& SettingsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::uint64_t MachineMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageBytes <= 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
}

Settings ParseSettings(const SettingLookup& lookup, std::ostream& errors) {
    Settings s;
    Read(lookup, errors, "P16_BACKEND", "sdl2, headless or a comma list of them", ParseBackends,
         [&](std::vector<std::string> names) { s.backends = std::move(names); });
    Read(lookup, errors, "P16_SCREEN_SIZE", "a size WxH", ParseScreenSize, [&](Size size) {
        s.screen_width = size.width;
        s.screen_height = size.height;
    });
    Read(lookup, errors, "P16_AUDIO", "realtime, fast or none", ParseAudioMode,
         [&](AudioMode mode) { s.audio = mode; });
    Read(
        lookup, errors, "P16_SAVE_SCREEN", "a file path",
        [](std::string_view path) { return path.empty() ? std::nullopt : std::optional<std::string>(path); },
        [&](std::string path) { s.save_screen = std::move(path); });
    Read(lookup, errors, "P16_SAVE_SCREEN_AT", "sound-start or exit", ParseSaveScreenAt,
         [&](SaveScreenAt at) { s.save_screen_at = at; });
    Read(lookup, errors, "P16_SHOW_COMMAND", "a show command (SW_... or 0 to 9)", ParseShowCommand,
         [&](std::uint16_t command) { s.show_command = command; });
    Read(lookup, errors, "P16_GLOBAL_MEMORY", "a byte count (such as 64M or 2G)", ParseByteCount,
         [&](std::uint64_t bytes) { s.global_memory_limit = bytes; });
    return s;
}

const Settings& CurrentSettings() {
    const std::lock_guard hold(SettingsMutex());
    std::optional<Settings>& current = Current();
    if (!current) current = ParseSettings(LookUpSetting, std::cerr);
    return *current;
}

void OverrideSetting(std::string_view name, std::optional<std::string_view> value) {
    const std::lock_guard hold(SettingsMutex());
    Overrides()[std::string(name)] = value ? std::optional<std::string>(*value) : std::nullopt;
    Current().reset();
}

void ClearSettingOverrides() {
    const std::lock_guard hold(SettingsMutex());
    Overrides().clear();
    Current().reset();
}

}  // namespace platform::core
