// Work that tests run inside the wait pump, and the pump's delivery on its own. The work runs in
// a pump of the test support's own, installed in the core's slot in front of the window
// system's, which it then runs.
#include <utility>

#include "core/waiting_hooks.h"
#include "platform/testing.h"
#include "user/window_system.h"

namespace platform::testing {
namespace {

std::function<void()>& Work() {
    static std::function<void()> work;
    return work;
}

// The pump that was installed before this one: the window system's.
std::function<void()>& Behind() {
    static std::function<void()> behind;
    return behind;
}

void PumpWithWork() {
    if (std::function<void()> work = std::exchange(Work(), nullptr)) work();
    // A copy: the pump behind may be replaced while it runs.
    if (const std::function<void()> behind = Behind()) behind();
}

}  // namespace

void AtNextWaitPump(std::function<void()> work) {
    user::InstallWaitPump();
    std::function<void()> before = core::SetWaitPump(PumpWithWork);
    const auto* installed = before.target<void (*)()>();
    if (installed == nullptr || *installed != PumpWithWork) Behind() = std::move(before);
    Work() = std::move(work);
}

void DeliverPendingEvents() { user::DeliverPendingEvents(); }

}  // namespace platform::testing
