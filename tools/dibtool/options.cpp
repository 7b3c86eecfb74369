// Parsing of the values that dibtool's options take.
#include "options.h"

#include <charconv>

#include "tool_error.h"

namespace dibtool {

int ParsePositive(const std::string& option, const std::string& value, int largest) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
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
    return Size{ParsePositive(option + " width", value.substr(0, cross), 32767),
                ParsePositive(option + " height", value.substr(cross + 1), 32767)};
}

}  // namespace dibtool
