// Work that tests run inside the wait pump, and the pump's delivery on its own.
#include "platform/testing.h"
#include "user/window_system.h"

namespace platform::testing {

void AtNextWaitPump(std::function<void()> work) { user::AtNextWaitPump(std::move(work)); }

void DeliverPendingEvents() { user::DeliverPendingEvents(); }

}  // namespace platform::testing
