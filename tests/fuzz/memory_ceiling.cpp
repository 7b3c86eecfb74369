// Gives every fuzz target a small global-memory ceiling before its first input, so that an
// input declaring huge bits fails at once instead of zero-filling and decoding gigabytes. 2 MB
// hold a bitmap of 512K true-colour pixels, far more than any input of the corpora describes,
// and keep each run short enough for millions of them an hour.
// P16_GLOBAL_MEMORY in the environment still decides when it is set.
#include <cstdlib>

#include "platform/testing.h"

namespace {

const bool kCeilingSet = [] {
    if (std::getenv("P16_GLOBAL_MEMORY") == nullptr) platform::testing::OverrideSetting("P16_GLOBAL_MEMORY", "2M");
    return true;
}();

}  // namespace
