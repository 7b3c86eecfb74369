// Parsing of the P16_ settings, the one copy of them that the platform reads, and the
// environment's lock.
#include "core/settings.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/error_stream.h"
#include "core/surface_limits.h"

namespace platform::core {
namespace {

// Turns the P16_ variables into one Settings value. ParseSettings takes each variable's text from
// the lookup, hands it to a parser and stores the result, or reports the text and leaves the
// default. CurrentSettings keeps the first result; changing or clearing overrides drops it, so
// that the next call parses again. SettingsMutex guards both the overrides and the kept settings.
// EnvironmentMutex is taken inside it around getenv, so a thread that holds EnvironmentMutex must
// not call CurrentSettings.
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
constexpr std::uint64_t kLargestScreenSide = kLargestSurfaceSide;
constexpr std::uint64_t kLargestScreenPixels = kLargestSurfacePixels;
// The limits are the screen surface's, stated in the line that refuses a size past them.
constexpr const char* kScreenOutOfRange =
    "is not a screen the platform can make (1 to 32767 pixels a side, at most 268427264 in all)";
static_assert(kLargestScreenSide == 32767 && kLargestScreenPixels == 268427264);
// A value is echoed in a line on standard error up to this many bytes.
constexpr std::size_t kLongestEcho = 64;

// Strips spaces only, not tabs. The result is a view into the caller's text and lives no longer
// than that.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so "12px" is caught by the test
    // of `end`. A value too large for Number, a leading space or a plus sign gives an error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> ParseBackends(std::string_view text) {
    std::vector<std::string> names;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a comma, substr takes all the text that is left. "sdl2, headless" gives both
        // names, as the space is trimmed.
        const std::string_view name = Trimmed(text.substr(0, comma));
        bool known = false;
        for (std::string_view candidate : kKnownBackends) known = known || candidate == name;
        // One unknown name refuses the whole list. An empty name is unknown too, so "sdl2," fails
        // on its second round.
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

// One side of a size: its digits as a number, saturated past what any screen has; nothing for
// text that is not digits.
std::optional<std::uint64_t> ParseSide(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return UINT64_MAX;
    if (error != std::errc{}) return std::nullopt;
    return value;
}

// What a WxH value makes: a screen, a size the screen surface cannot have, or no size at all.
struct ScreenSizeValue {
    bool is_size = false;
    std::optional<Size> screen;  // only for a size the platform can make
};

ScreenSizeValue ParseScreenSize(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return {};
    const auto width = ParseSide(text.substr(0, x));
    const auto height = ParseSide(text.substr(x + 1));
    if (!width || !height) return {};
    const auto sideFits = [](std::uint64_t side) { return side >= 1 && side <= kLargestScreenSide; };
    if (!sideFits(*width) || !sideFits(*height) || *width * *height > kLargestScreenPixels) return {true, {}};
    return {true, Size{static_cast<int>(*width), static_cast<int>(*height)}};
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
    // "64M" becomes 64 with a shift of 20, which is 67108864 bytes. A bare "M" leaves an empty
    // text, which ParseNumber refuses.
    if (shift != 0) text.remove_suffix(1);
    const auto number = ParseNumber<std::uint64_t>(text);
    // Tested before the shift, which would silently drop high bits. With G the largest number
    // allowed is 17179869183, or 2^34 - 1.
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

// Names match exactly, in capitals. Anything else must be a number from 0 to 9: "3" passes, while
// "10" and "-1" are refused.
std::optional<std::uint16_t> ParseShowCommand(std::string_view text) {
    for (const NamedValue& command : kShowCommands) {
        if (command.name == text) return command.value;
    }
    const auto number = ParseNumber<std::uint16_t>(text);
    if (number && *number <= kLargestShowCommand) return number;
    return std::nullopt;
}

// Where the lines for refused values go. A callback rather than a stream, so that a run whose
// settings are all usable makes no stream (and sets up no C++ locale) for them.
using ErrorLines = std::function<void(const std::string&)>;

// `name` and its value in the quoted form a terminal shows as it is: bytes outside printable
// ASCII as \xNN, quotes and backslashes escaped, a long value cut with its length.
std::string Echo(std::string_view name, std::string_view value) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out = std::string(name) + "=\"";
    for (const char c : value.substr(0, kLongestEcho)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xf];
        }
    }
    out += '"';
    if (value.size() > kLongestEcho) out += "... (" + std::to_string(value.size()) + " bytes)";
    return out;
}

// The one line for a value that cannot be used: what is wrong with it, and that the default stays.
void Refuse(const ErrorLines& errors, std::string_view name, std::string_view value, std::string_view reason) {
    errors("platform: " + Echo(name, value) + ' ' + std::string(reason) + "; using the default\n");
}

ErrorLines LinesTo(std::ostream& errors) {
    return [&errors](const std::string& line) { errors << line; };
}

// Stores what `parse` makes of a set variable, or refuses the value on `errors`.
template <class Parse, class Store>
void Read(const SettingLookup& lookup, const ErrorLines& errors, const char* name, const char* expected, Parse parse,
          Store store) {
    const char* raw = lookup(name);
    if (raw == nullptr) return;
    if (auto value = parse(std::string_view(raw))) {
        store(*value);
    } else {
        Refuse(errors, name, raw, std::string("is not ") + expected);
    }
}

void ReadScreenSize(const SettingLookup& lookup, const ErrorLines& errors, Settings& s) {
    static constexpr const char* kName = "P16_SCREEN_SIZE";
    const char* raw = lookup(kName);
    if (raw == nullptr) return;
    const ScreenSizeValue value = ParseScreenSize(raw);
    if (value.screen) {
        s.screen_width = value.screen->width;
        s.screen_height = value.screen->height;
    } else if (value.is_size) {
        Refuse(errors, kName, raw, kScreenOutOfRange);
    } else {
        Refuse(errors, kName, raw, "is not a size WxH");
    }
}

SettingsSource& Source() {
    static SettingsSource source = nullptr;
    return source;
}

const char* LookUpSetting(const char* name) {
    const char* value = nullptr;
    if (Source() != nullptr && Source()(name, value)) return value;
    return std::getenv(name);
}

std::optional<Settings>& Current() {
    static std::optional<Settings> current;
    return current;
}

// The settings read, for CurrentSettings to give without the lock: null until they are read,
// and again from a change of source until they are read anew.
std::atomic<const Settings*>& Published() {
    static std::atomic<const Settings*> settings{nullptr};
    return settings;
}

// Guards the settings source and the settings read through it, which threads may reach at once.
std::mutex& SettingsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::uint64_t MachineMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell. The largest number then leaves the default
    // limit practically open.
    if (pages <= 0 || pageBytes <= 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes);
}

namespace {

Settings Parse(const SettingLookup& lookup, const ErrorLines& errors) {
    Settings s;
    Read(lookup, errors, "P16_BACKEND", "sdl2, headless or a comma list of them", ParseBackends,
         [&](std::vector<std::string> names) { s.backends = std::move(names); });
    ReadScreenSize(lookup, errors, s);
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

}  // namespace

Settings ParseSettings(const SettingLookup& lookup, std::ostream& errors) { return Parse(lookup, LinesTo(errors)); }

// Every global allocation asks for the ceiling: once read, the settings are had without a lock.
const Settings& CurrentSettings() {
    if (const Settings* settings = Published().load(std::memory_order_acquire)) return *settings;
    const std::lock_guard hold(SettingsMutex());
    std::optional<Settings>& current = Current();
    if (!current) current = Parse(LookUpSetting, [](const std::string& line) { ErrorStream() << line; });
    Published().store(&*current, std::memory_order_release);
    return *current;
}

void RequireGlobalMemory(std::uint64_t leastBytes, std::string_view need, std::ostream& errors) {
    static constexpr const char* kName = "P16_GLOBAL_MEMORY";
    const std::lock_guard hold(SettingsMutex());
    std::optional<Settings>& current = Current();
    if (!current) current = ParseSettings(LookUpSetting, errors);
    const char* raw = LookUpSetting(kName);
    if (raw == nullptr || current->global_memory_limit >= leastBytes) return;
    Refuse(LinesTo(errors), kName, raw, "is below the " + std::to_string(leastBytes) + " bytes " + std::string(need));
    current->global_memory_limit = Settings{}.global_memory_limit;
}

void ChangeSettingsSource(SettingsSource source, const std::function<void()>& change) {
    const std::lock_guard hold(SettingsMutex());
    if (change) change();
    Source() = source;
    Published().store(nullptr, std::memory_order_release);
    Current().reset();
}

}  // namespace platform::core
