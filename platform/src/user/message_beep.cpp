// MessageBeep, a USER call: the tone comes from the sound mixer, over whatever it plays.
#include "core/calls.h"
#include "mmsystem/player.h"
#include "platform/user.h"

void WINAPI MessageBeep(UINT type) {
    if (!platform::core::EnterCall(platform::core::Call::MessageBeep, type)) return;
    platform::mmsystem::Player::Instance().Beep();
}
