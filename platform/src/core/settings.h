// Settings of the platform layer, from environment variables that all start with P16_, and the
// lock under which the platform reads or changes the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform::core {

enum class AudioMode : std::uint8_t {
    Realtime,  // a frame is heard once its time has passed
    Fast,      // every frame is heard as soon as it is queued
    None,      // there is no audio device
};

enum class SaveScreenAt : std::uint8_t { SoundStart, Exit };

// The physical memory of this machine in bytes.
std::uint64_t MachineMemoryBytes();

struct Settings {
    std::vector<std::string> backends;  // P16_BACKEND, in priority order; empty: the built-in order
    int screen_width = 1024;            // P16_SCREEN_SIZE, of the headless screen
    int screen_height = 768;
    AudioMode audio = AudioMode::Realtime;                   // P16_AUDIO
    std::string save_screen;                                 // P16_SAVE_SCREEN, a BMP path; empty: none
    SaveScreenAt save_screen_at = SaveScreenAt::SoundStart;  // P16_SAVE_SCREEN_AT
    std::uint16_t show_command = 1;                          // P16_SHOW_COMMAND, SW_SHOWNORMAL by default
    // P16_GLOBAL_MEMORY: the most bytes of global memory (blocks, loaded resources, bitmaps)
    // live at once; the machine's memory by default. A request past it fails at once, as on a
    // platform whose heap is exhausted.
    std::uint64_t global_memory_limit = MachineMemoryBytes();
};

// Looks a variable up by name; null when it is not set.
using SettingLookup = std::function<const char*(const char* name)>;

// Reads every setting through `lookup`. A value that cannot be used gives one line on `errors`
// naming the variable, and that setting keeps its default.
Settings ParseSettings(const SettingLookup& lookup, std::ostream& errors);

// The settings of this run, read on first use from the environment, behind the settings source
// when one is installed.
const Settings& CurrentSettings();

// Keeps a global memory ceiling set by P16_GLOBAL_MEMORY only when it holds `leastBytes`, what a
// run needs before anything else (`need` says what they are); a lower one gives one line on
// `errors` and the default ceiling stands instead.
void RequireGlobalMemory(std::uint64_t leastBytes, std::string_view need, std::ostream& errors);

// What stands in front of the environment when installed (the test support's overrides): true,
// with `value` (null: as if unset), for a variable it answers; false leaves the variable to the
// environment. None is installed unless a test build installs one.
using SettingsSource = bool (*)(const char* name, const char*& value);
// Runs `change` (the source's own update) and installs `source` under the lock the settings are
// read under, so a source is only read or changed under it; the settings are read again at their
// next use.
void ChangeSettingsSource(SettingsSource source, const std::function<void()>& change);

}  // namespace platform::core
