// What the headless audio sink has heard, for tests that check the samples played.
#include "backend/headless/headless.h"
#include "platform/testing.h"

namespace platform::testing {

std::vector<PlayedStream> PlayedAudio() { return backend::headless::PlayedStreams(); }

void ClearPlayedAudio() { backend::headless::ForgetPlayedStreams(); }

}  // namespace platform::testing
