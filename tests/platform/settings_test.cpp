// The P16_ settings: every value each variable takes, and what an unusable value falls back to.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "platform/testing.h"

using platform::core::ParseSettings;
using platform::core::Settings;

namespace {

// The settings in one line, so that a table row can state all of them.
std::string Describe(const Settings& s) {
    // global_memory_limit is left out, since its default depends on the machine; it has a test of
    // its own.
    std::ostringstream out;
    out << "backends=";
    // A semicolon follows every name, so an empty list reads "backends= " and two names read
    // "sdl2;headless;".
    for (const std::string& name : s.backends) out << name << ";";
    // The enumerations appear as numbers: for audio 0 is realtime, 1 fast and 2 none; for the
    // moment of saving 0 is sound-start and 1 exit.
    out << " screen=" << s.screen_width << "x" << s.screen_height << " audio=" << static_cast<int>(s.audio)
        << " save=" << s.save_screen << " at=" << static_cast<int>(s.save_screen_at) << " show=" << s.show_command;
    return out.str();
}

// Has to match what Describe writes character by character. The rows below spell out the whole
// line as well, so a changed default has to be changed in them too.
const std::string kDefaults = "backends= screen=1024x768 audio=0 save= at=0 show=1";

TEST(Settings, EachVariableAsATable) {
    struct Case {
        const char* variable;
        const char* value;
        std::string expected;  // the whole description; kDefaults for an unusable value
        // Kept apart from `expected` because realtime and sound-start are usable values that give
        // the same description as the defaults. Only the error output tells them from refused
        // ones.
        bool usable;
    };
    // Rows on both sides of a limit stand together: 32767 and 32768 for a side, 9 and 10 for the
    // show command. Names match only in their exact case, and one bad entry in the list of
    // backends spoils the whole list.
    const Case cases[] = {
        {"P16_BACKEND", "headless", "backends=headless; screen=1024x768 audio=0 save= at=0 show=1", true},
        {"P16_BACKEND", "sdl2, headless", "backends=sdl2;headless; screen=1024x768 audio=0 save= at=0 show=1", true},
        {"P16_BACKEND", "vulkan", kDefaults, false},
        {"P16_BACKEND", "sdl2,", kDefaults, false},
        {"P16_BACKEND", "", kDefaults, false},
        {"P16_SCREEN_SIZE", "640x480", "backends= screen=640x480 audio=0 save= at=0 show=1", true},
        {"P16_SCREEN_SIZE", "32767x1", "backends= screen=32767x1 audio=0 save= at=0 show=1", true},
        {"P16_SCREEN_SIZE", "32768x1", kDefaults, false},
        {"P16_SCREEN_SIZE", "0x480", kDefaults, false},
        {"P16_SCREEN_SIZE", "640*480", kDefaults, false},
        {"P16_SCREEN_SIZE", "640x", kDefaults, false},
        {"P16_SCREEN_SIZE", "-640x480", kDefaults, false},
        {"P16_AUDIO", "realtime", kDefaults, true},
        {"P16_AUDIO", "fast", "backends= screen=1024x768 audio=1 save= at=0 show=1", true},
        {"P16_AUDIO", "none", "backends= screen=1024x768 audio=2 save= at=0 show=1", true},
        {"P16_AUDIO", "Fast", kDefaults, false},
        {"P16_SAVE_SCREEN", "/tmp/s.bmp", "backends= screen=1024x768 audio=0 save=/tmp/s.bmp at=0 show=1", true},
        {"P16_SAVE_SCREEN", "", kDefaults, false},
        {"P16_SAVE_SCREEN_AT", "exit", "backends= screen=1024x768 audio=0 save= at=1 show=1", true},
        {"P16_SAVE_SCREEN_AT", "sound-start", kDefaults, true},
        {"P16_SAVE_SCREEN_AT", "later", kDefaults, false},
        {"P16_SHOW_COMMAND", "SW_SHOWMINNOACTIVE", "backends= screen=1024x768 audio=0 save= at=0 show=7", true},
        {"P16_SHOW_COMMAND", "SW_HIDE", "backends= screen=1024x768 audio=0 save= at=0 show=0", true},
        {"P16_SHOW_COMMAND", "9", "backends= screen=1024x768 audio=0 save= at=0 show=9", true},
        {"P16_SHOW_COMMAND", "10", kDefaults, false},
        {"P16_SHOW_COMMAND", "sw_show", kDefaults, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        std::ostringstream errors;
        // The lookup stands in for the environment: one variable is set, and null marks the others
        // as unset. An empty string is not the same as null: the rows with "" expect an error.
        const Settings settings = ParseSettings(
            [&](const char* name) { return std::string(name) == c.variable ? c.value : nullptr; }, errors);
        EXPECT_EQ(Describe(settings), c.expected);
        const std::string lines = errors.str();
        if (c.usable) {
            EXPECT_EQ(lines, "");
        } else {
            // One line for one bad value, naming its variable. The exact wording is left to the
            // next test.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
            EXPECT_NE(lines.find(c.variable), std::string::npos) << lines;
        }
    }
}

// Values out of range and values meant to upset a terminal: each gives exactly its one line,
// with the value echoed printable and cut, and the setting keeps its default.
TEST(Settings, OutOfRangeAndHostileValuesGiveTheirExactLineAndTheDefault) {
    // The limit in this text is 32767 * 8192 = 268427264 pixels. 16384x16384 has sides well in
    // range and is still refused, as its 268435456 pixels are 8192 too many.
    const std::string tooLarge =
        " is not a screen the platform can make (1 to 32767 pixels a side, at most 268427264 in all); using the "
        "default\n";
    // For text that does not read as two unsigned numbers. A zero or an oversized number does read
    // as one and gets the message above.
    const std::string notASize = " is not a size WxH; using the default\n";
    const std::string notABackend = " is not sdl2, headless or a comma list of them; using the default\n";
    // The longest value echoed whole; one byte more and it is cut, with its full length added.
    const std::string sixtyFour(64, 'A');
    std::string sixtyFourEscapes;
    // The cut counts bytes of the value, not printed characters: 64 escape bytes become 256
    // characters and are all shown.
    for (int i = 0; i < 64; ++i) sixtyFourEscapes += "\\x1b";
    struct Case {
        const char* variable;
        std::string value;
        std::string line;  // empty: the value is used
    };
    // The side of 23 digits does not fit in 64 bits and has to be reported as too large, not wrap
    // round to something usable. In the echo, control bytes, DEL and bytes from 0x80 up become \x
    // and two hex digits, and quotes and backslashes get a backslash, so the value stays on one
    // line inside its quotes.
    const Case cases[] = {
        {"P16_SCREEN_SIZE", "32767x8192", ""},  // the largest screen there is
        {"P16_SCREEN_SIZE", "8192x32767", ""},
        {"P16_SCREEN_SIZE", "1x1", ""},
        {"P16_SCREEN_SIZE", "20000x20000", "P16_SCREEN_SIZE=\"20000x20000\"" + tooLarge},
        {"P16_SCREEN_SIZE", "32767x8193", "P16_SCREEN_SIZE=\"32767x8193\"" + tooLarge},
        {"P16_SCREEN_SIZE", "16384x16384", "P16_SCREEN_SIZE=\"16384x16384\"" + tooLarge},
        {"P16_SCREEN_SIZE", "32768x1", "P16_SCREEN_SIZE=\"32768x1\"" + tooLarge},
        {"P16_SCREEN_SIZE", "0x0", "P16_SCREEN_SIZE=\"0x0\"" + tooLarge},
        {"P16_SCREEN_SIZE", "640x0", "P16_SCREEN_SIZE=\"640x0\"" + tooLarge},
        {"P16_SCREEN_SIZE", "99999999999999999999999x1", "P16_SCREEN_SIZE=\"99999999999999999999999x1\"" + tooLarge},
        {"P16_SCREEN_SIZE", "-640x480", "P16_SCREEN_SIZE=\"-640x480\"" + notASize},
        {"P16_SCREEN_SIZE", "x", "P16_SCREEN_SIZE=\"x\"" + notASize},
        {"P16_SCREEN_SIZE", "\x1b]0;pwned\x07\x1b[2J\n640x480\r",
         "P16_SCREEN_SIZE=\"\\x1b]0;pwned\\x07\\x1b[2J\\x0a640x480\\x0d\"" + notASize},
        {"P16_AUDIO", "fa\xffst\xc3(\x7f",
         "P16_AUDIO=\"fa\\xffst\\xc3(\\x7f\" is not realtime, fast or none; using the default\n"},
        {"P16_SAVE_SCREEN_AT", "exit\"\\",
         "P16_SAVE_SCREEN_AT=\"exit\\\"\\\\\" is not sound-start or exit; using the default\n"},
        {"P16_BACKEND", sixtyFour, "P16_BACKEND=\"" + sixtyFour + "\"" + notABackend},
        {"P16_BACKEND", sixtyFour + "B", "P16_BACKEND=\"" + sixtyFour + "\"... (65 bytes)" + notABackend},
        {"P16_BACKEND", std::string(10240, 'A'), "P16_BACKEND=\"" + sixtyFour + "\"... (10240 bytes)" + notABackend},
        {"P16_SCREEN_SIZE", std::string(10240, '\x1b'),
         "P16_SCREEN_SIZE=\"" + sixtyFourEscapes + "\"... (10240 bytes)" + notASize},
    };
    for (const Case& c : cases) {
        // Cut for the trace, as some values are 10240 bytes long.
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value.substr(0, 80));
        std::ostringstream errors;
        // The returned pointer goes into the table's own string, which outlives the call.
        const Settings settings = ParseSettings(
            [&](const char* name) { return std::string(name) == c.variable ? c.value.c_str() : nullptr; }, errors);
        if (c.line.empty()) {
            EXPECT_EQ(errors.str(), "");
            // A used value has to show in the description, so no row with an empty line may state
            // the default size.
            EXPECT_NE(Describe(settings), kDefaults);
        } else {
            // The whole output is compared, so a second line or a missing newline fails as well.
            EXPECT_EQ(errors.str(), "platform: " + c.line);
            EXPECT_EQ(Describe(settings), kDefaults);
        }
    }
}

TEST(Settings, GlobalMemoryCeilingTakesBytesWithBinarySuffixes) {
    struct Case {
        const char* value;
        std::uint64_t expected;  // 0: unusable, the default stays
    };
    // Suffixes count in powers of 1024, in either case: 64M is 64 << 20. The last row is 2^34 with
    // a suffix of 2^30, together 2^64, which would wrap to 0 in 64 bits and has to be refused.
    const Case cases[] = {
        {"4096", 4096},
        {"64M", 64ull << 20},
        {"64m", 64ull << 20},
        {"2G", 2ull << 30},
        {"1k", 1024},
        {"17179869184", 16ull << 30},
        {"0", 0},
        {"-1", 0},
        {"1.5G", 0},
        {"M", 0},
        {"", 0},
        {"12X", 0},
        {"64 M", 0},
        {"17179869184G", 0},
    };
    // The default ceiling is the machine's own memory, so the expected value is asked for here and
    // not written down.
    const std::uint64_t machine = platform::core::MachineMemoryBytes();
    EXPECT_GT(machine, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::ostringstream errors;
        const Settings settings = ParseSettings(
            [&](const char* name) { return std::string(name) == "P16_GLOBAL_MEMORY" ? c.value : nullptr; }, errors);
        EXPECT_EQ(settings.global_memory_limit, c.expected != 0 ? c.expected : machine);
        // An error exactly when the value is unusable: both sides are true for a good row and
        // false for a bad one.
        EXPECT_EQ(errors.str().empty(), c.expected != 0) << errors.str();
    }
}

TEST(Settings, UnsetVariablesGiveTheDefaultsAndBadOnesSpoilOnlyThemselves) {
    // Two usable values, one bad one and a variable that is no setting, all in one environment.
    const std::map<std::string, std::string> environment = {
        {"P16_AUDIO", "fast"}, {"P16_SCREEN_SIZE", "big"}, {"P16_SHOW_COMMAND", "SW_SHOWNA"}, {"OTHER", "x"}};
    std::ostringstream errors;
    const Settings settings = ParseSettings(
        [&](const char* name) {
            // The result points into the map, which is const and outlives the call, so the pointer
            // stays good while the settings are parsed.
            const auto it = environment.find(name);
            return it == environment.end() ? nullptr : it->second.c_str();
        },
        errors);
    // The bad size between them does not keep audio and the show command from being taken;
    // SW_SHOWNA is 8.
    EXPECT_EQ(Describe(settings), "backends= screen=1024x768 audio=1 save= at=0 show=8");
    EXPECT_EQ(errors.str(), "platform: P16_SCREEN_SIZE=\"big\" is not a size WxH; using the default\n");

    std::ostringstream none;
    // With nothing set the defaults come without a message, unlike a variable set to an empty
    // string.
    EXPECT_EQ(Describe(ParseSettings([](const char*) { return nullptr; }, none)), kDefaults);
    EXPECT_EQ(none.str(), "");
}

TEST(Settings, TestsOverrideTheEnvironmentInProcess) {
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
    // No value means unset: save_screen reads as empty whatever the process environment holds.
    platform::testing::OverrideSetting("P16_SAVE_SCREEN", std::nullopt);
    EXPECT_EQ(platform::core::CurrentSettings().screen_width, 640);
    EXPECT_EQ(platform::core::CurrentSettings().screen_height, 480);
    EXPECT_EQ(platform::core::CurrentSettings().save_screen, "");
    // Comes after the settings have been read once, so that a result kept from the first reading
    // would show.
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "800x600");
    EXPECT_EQ(platform::core::CurrentSettings().screen_width, 800) << "read again after a change";
    // Overrides hold for the whole process, and a plain TEST has no fixture to clear them for the
    // tests that follow.
    platform::testing::ClearSettingOverrides();
}

}  // namespace
