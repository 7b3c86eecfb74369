// Gives every fuzz target a small global-memory ceiling before its first input, so that an
// input declaring huge bits fails at once instead of zero-filling gigabytes. P16_GLOBAL_MEMORY
// in the environment still decides when it is set.
#include <cstdlib>

#include "platform/testing.h"

namespace {

const bool kCeilingSet = [] {
    if (std::getenv("P16_GLOBAL_MEMORY") == nullptr) platform::testing::OverrideSetting("P16_GLOBAL_MEMORY", "64M");
    return true;
}();

}  // namespace
