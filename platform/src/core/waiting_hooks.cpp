// The hooks a waiting call runs: the installed wait pump and the presenting before a wait.
#include "core/waiting_hooks.h"

#include <utility>

namespace platform::core {
namespace {

std::function<void()>& Pump() {
    static std::function<void()> pump;
    return pump;
}

std::function<void()>& Present() {
    static std::function<void()> present;
    return present;
}

}  // namespace

std::function<void()> SetWaitPump(std::function<void()> pump) { return std::exchange(Pump(), std::move(pump)); }

void SetPresentBeforeWaiting(std::function<void()> present) { Present() = std::move(present); }

void PresentBeforeWaiting() {
    if (Present()) Present()();
}

void RunWaitPump() {
    // A copy, so that the pump may replace itself while it runs.
    const std::function<void()> pump = Pump();
    if (pump) pump();
}

}  // namespace platform::core
