// MessageBeep: the mixer's tone.
#include "core/calls.h"
#include "mmsystem/player.h"
#include "platform/user.h"

// Starts the shared mixer's tone once EnterCall agrees, whichever type is asked for.
void WINAPI MessageBeep(UINT type) {
    if (!platform::core::EnterCall(platform::testing::Call::MessageBeep, type)) return;
    platform::mmsystem::Player::Instance().Beep();
}
