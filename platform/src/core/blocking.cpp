// The installed work of core::WhileBlocked.
#include "core/blocking.h"

#include <utility>

namespace platform::core {
namespace {

std::function<void()>& Work() {
    static std::function<void()> work;
    return work;
}

}  // namespace

std::function<void()> SetWhileBlockedWork(std::function<void()> work) { return std::exchange(Work(), std::move(work)); }

void WhileBlocked() {
    // A copy, so that the work may replace itself while it runs.
    const std::function<void()> work = Work();
    if (work) work();
}

}  // namespace platform::core
