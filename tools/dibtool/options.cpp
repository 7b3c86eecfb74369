// dibtool's command-line parsing: options through getopt_long, and the values they take.
#include "options.h"

#include <getopt.h>

#include <charconv>

#include "notes.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Builds getopt_long's two tables from a command's option list, runs it over a writable copy of
// the words and passes each option to the command's handler, except help and quiet, which are
// dealt with here. The value parsers stand apart, for text such as a handler receives, and refuse
// it with the same UsageError. getopt keeps its place in globals, so one parse must end before
// another starts.
constexpr int kHelpKey = 'h';
constexpr int kQuietKey = 'q';

// A flag adds its letter and an option with a value adds a colon too: keys 'l' (flag) and 'b'
// (value) give ":hqlb:".
std::string ShortOptions(std::span<const OptionSpec> specs) {
    std::string text = ":hq";  // the leading ':' makes a missing value ':' rather than '?'
    for (const OptionSpec& spec : specs) {
        if (spec.key > 'z') continue;
        text += static_cast<char>(spec.key);
        if (spec.takes_value) text += ':';
    }
    return text;
}

std::vector<option> LongOptions(std::span<const OptionSpec> specs) {
    std::vector<option> table;
    for (const OptionSpec& spec : specs) {
        // With a null flag pointer getopt_long returns the key itself, so the long and short forms
        // reach the handler alike.
        table.push_back(option{spec.name, spec.takes_value ? required_argument : no_argument, nullptr, spec.key});
    }
    table.push_back(option{"help", no_argument, nullptr, kHelpKey});
    table.push_back(option{"quiet", no_argument, nullptr, kQuietKey});
    table.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

// The option as the user wrote it, for messages: getopt leaves the failing word at optind - 1.
std::string OffendingOption(const std::vector<char*>& argv, int shortKey) {
    const int at = optind - 1;
    if (at > 0 && at < static_cast<int>(argv.size()) && argv[static_cast<std::size_t>(at)] != nullptr) {
        const std::string word = argv[static_cast<std::size_t>(at)];
        // Cut at '=', so "--depth=3" is named "--depth"; without one, find gives npos and the
        // whole word stays.
        if (word.starts_with("--")) return word.substr(0, word.find('='));
    }
    return std::string("-") + static_cast<char>(shortKey);
}

}  // namespace

Arguments ParseOptions(const std::string& command, const Arguments& arguments, std::span<const OptionSpec> specs,
                       const std::function<void(int key, const std::string& value)>& take) {
    std::string name = "dibtool " + command;
    std::vector<std::string> words(arguments);
    // These pointers lead into `name` and `words`, so neither may change until the operands are
    // copied out.
    std::vector<char*> argv{name.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string shortOptions = ShortOptions(specs);
    const std::vector<option> longOptions = LongOptions(specs);

    opterr = 0;
    optind = 0;  // 0 restarts GNU getopt from scratch
    const int count = static_cast<int>(argv.size()) - 1;
    // The command's options are read on the main thread, before any other thread starts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    for (int key; (key = getopt_long(count, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
        if (key == '?') throw UsageError(command + ": unknown option " + OffendingOption(argv, optopt));
        if (key == ':') throw UsageError(command + ": " + OffendingOption(argv, optopt) + " needs a value");
        if (key == kHelpKey) throw HelpRequest{command};
        if (key == kQuietKey) {
            SetQuiet(true);
            continue;
        }
        take(key, optarg != nullptr ? std::string(optarg) : std::string());
    }
    // getopt has moved the operands behind the options by now: "a.bmp -q b.bmp" ends as "-q a.bmp
    // b.bmp" with optind 2. The closing null is left out.
    return Arguments(argv.begin() + optind, argv.end() - 1);
}

int ParsePositive(const std::string& option, const std::string& value, int largest) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars reports empty text and overflow as errors, and stopping before the end refuses
    // trailing characters, as in "12x".
    if (error != std::errc{} || stop != end || number < 1 || number > largest) {
        throw UsageError(option + " takes a whole number from 1 to " + std::to_string(largest) + ", not '" + value +
                         "'");
    }
    return number;
}

unsigned ParseBitCount(const std::string& option, const std::string& value) {
    if (value == "1" || value == "4" || value == "8" || value == "24") return static_cast<unsigned>(std::stoi(value));
    throw UsageError(option + " takes 1, 4, 8 or 24, not '" + value + "'");
}

Size ParseSize(const std::string& option, const std::string& value) {
    const std::size_t cross = value.find_first_of("xX");
    if (cross == std::string::npos) throw UsageError(option + " takes WIDTHxHEIGHT, not '" + value + "'");
    // Only the first x splits, so "640x480x2" leaves "480x2" as the height, which ParsePositive
    // refuses, as it does an empty side.
    return Size{ParsePositive(option + " width", value.substr(0, cross), 32767),
                ParsePositive(option + " height", value.substr(cross + 1), 32767)};
}

}  // namespace dibtool
