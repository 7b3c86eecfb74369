// Test support of the sound half: waiting for the mixer to fall silent, and holding it up.
#include "mmsystem/player.h"
#include "platform/testing.h"

namespace platform::testing {

void WaitUntilAudioIdle() {
    if (mmsystem::Player::Running()) mmsystem::Player::Instance().WaitUntilIdle();
}

void HoldUpAudioMixer(std::chrono::milliseconds duration) { mmsystem::Player::Instance().HoldUp(duration); }

}  // namespace platform::testing
