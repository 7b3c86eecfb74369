// The ids' names, and the one slot for a watcher of the platform's calls.
#include "core/calls.h"

#include <iterator>

namespace platform::core {
namespace {

constexpr std::string_view kCallNames[] = {
#define PLATFORM_CALL(name) #name,
#include "core/calls.def"
#undef PLATFORM_CALL
};

}  // namespace

std::atomic<CallWatcher> installedCallWatcher{nullptr};

std::string_view CallName(Call call) { return kCallNames[static_cast<std::size_t>(call)]; }

void InstallCallWatcher(CallWatcher watcher) { installedCallWatcher.store(watcher, std::memory_order_release); }

}  // namespace platform::core
