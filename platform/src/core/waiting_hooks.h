// The wait pump: the work the platform keeps doing while one of its calls makes the program's
// thread wait (a synchronous sound).
#pragma once

#include <functional>

namespace platform::core {

// The window system installs the pump (delivering input and activation changes, repainting,
// presenting); none is installed by default. Returns the pump installed before.
std::function<void()> SetWaitPump(std::function<void()> pump);

// Called every few milliseconds by a call that waits. The pump may call back into the platform,
// the waiting call included.
void RunWaitPump();

// The window system installs here how it shows what has been drawn; a call that is about to wait
// runs it first, so that the screen is up to date before the wait's own set-up (opening the
// audio device) is paid for.
void SetPresentBeforeWaiting(std::function<void()> present);
void PresentBeforeWaiting();

}  // namespace platform::core
