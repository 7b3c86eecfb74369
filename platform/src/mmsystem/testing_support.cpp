// Test support of the sound half: waiting for the mixer to fall silent.
#include "mmsystem/player.h"
#include "platform/testing.h"

namespace platform::testing {

void WaitUntilAudioIdle() { mmsystem::Player::Instance().WaitUntilIdle(); }

}  // namespace platform::testing
