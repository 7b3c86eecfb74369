// The one slot for a watcher of the platform's calls.
#include "core/calls.h"

namespace platform::core {

std::atomic<CallWatcher> installedCallWatcher{nullptr};

void InstallCallWatcher(CallWatcher watcher) { installedCallWatcher.store(watcher, std::memory_order_release); }

}  // namespace platform::core
