// The work the platform keeps doing while one of its calls blocks the program's thread.
#pragma once

#include <functional>

namespace platform::core {

// The window system installs its work here (delivering input and activation changes, repainting);
// nothing is installed by default. Returns the work installed before.
std::function<void()> SetWhileBlockedWork(std::function<void()> work);

// Called every few milliseconds by a call that blocks, such as a synchronous sound. The work may
// call back into the platform, the blocking call included.
void WhileBlocked();

}  // namespace platform::core
