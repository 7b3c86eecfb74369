// dibtool's command-line parsing: options through getopt_long, and the values they take.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tool_error.h"

namespace dibtool {

using Arguments = std::vector<std::string>;

// An option of a command: `--name` or `-key`; `key` also identifies the option to the handler.
// Options without a short form use a key above 'z'.
struct OptionSpec {
    const char* name;
    int key;
    bool takes_value;
};

// Thrown by ParseOptions for -h/--help: main prints that command's help.
struct HelpRequest {
    std::string command;
};

// Parses `arguments` (those after the command's name) with getopt_long: options may come before,
// between and after the operands, `--` ends them, and `--bits=8`, `--bits 8` and `-b8` are the
// same. Every command also takes -h/--help and -q/--quiet. Calls `take` for each option with its
// value ("" for flags) and returns the operands in order. Throws UsageError for an unknown
// option or a missing value.
Arguments ParseOptions(const std::string& command, const Arguments& arguments, std::span<const OptionSpec> specs,
                       const std::function<void(int key, const std::string& value)>& take);

// A bit count of 1, 4, 8 or 24; throws UsageError naming `option` otherwise.
unsigned ParseBitCount(const std::string& option, const std::string& value);
// A positive whole number up to `largest`; throws UsageError naming `option` otherwise.
int ParsePositive(const std::string& option, const std::string& value, int largest);

struct Size {
    int width = 0;
    int height = 0;
};
// WxH with both in 1 .. 32767; throws UsageError otherwise.
Size ParseSize(const std::string& option, const std::string& value);

}  // namespace dibtool
