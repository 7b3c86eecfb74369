// Parsing of the values that dibtool's options take.
#pragma once

#include <cstddef>
#include <string>

#include "tool_error.h"

namespace dibtool {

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

// The argument after the option at `index`; throws UsageError when there is none.
template <typename Arguments>
const std::string& ValueOf(const Arguments& arguments, std::size_t& index) {
    if (index + 1 >= arguments.size()) throw UsageError(arguments[index] + " needs a value");
    return arguments[++index];
}

}  // namespace dibtool
