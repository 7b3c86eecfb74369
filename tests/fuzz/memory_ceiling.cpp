// Gives every fuzz target a small global-memory ceiling before its first input, so that an
// input declaring huge bits fails at once instead of zero-filling and decoding gigabytes. 1 MB
// holds a bitmap of 256K true-colour pixels, as large as the targets read back and far more
// than any input of the corpora describes, and keeps runs short enough for millions an hour.
// P16_GLOBAL_MEMORY in the environment still decides when it is set.
#include <cstdlib>

#include "platform/testing.h"

namespace {

const bool kCeilingSet = [] {
    if (std::getenv("P16_GLOBAL_MEMORY") == nullptr) platform::testing::OverrideSetting("P16_GLOBAL_MEMORY", "1M");
    return true;
}();

}  // namespace
