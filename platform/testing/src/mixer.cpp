// Test support of the sound half: waiting for the mixer to fall silent, and holding it up.
#include <atomic>
#include <thread>

#include "mmsystem/player.h"
#include "platform/testing.h"

namespace platform::testing {
namespace {

// Milliseconds the mixer's next round is to sleep; 0: none.
std::atomic<std::chrono::milliseconds::rep> holdUp{0};

void HoldUpOnce() {
    if (const auto duration = holdUp.exchange(0); duration > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(duration));
    }
}

}  // namespace

void WaitUntilAudioIdle() {
    if (mmsystem::Player::Running()) mmsystem::Player::Instance().WaitUntilIdle();
}

void HoldUpAudioMixer(std::chrono::milliseconds duration) {
    mmsystem::Player::InstallRoundHook(HoldUpOnce);
    holdUp.store(duration.count());
}

}  // namespace platform::testing
