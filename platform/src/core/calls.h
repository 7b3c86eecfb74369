// Entry bookkeeping of every platform function: the call's id, and the watcher that a test build
// puts in front of the calls (its call record and injected faults).
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace platform::core {

enum class Call : std::uint16_t {
#define PLATFORM_CALL(name) name,
#include "core/calls.def"
#undef PLATFORM_CALL
};

inline constexpr std::string_view kCallNames[] = {
#define PLATFORM_CALL(name) #name,
#include "core/calls.def"
#undef PLATFORM_CALL
};
inline constexpr std::size_t kCallCount = std::size(kCallNames);

// The platform function's own name.
inline std::string_view CallName(Call call) { return kCallNames[static_cast<std::size_t>(call)]; }

// Sees every platform call as it enters, with its arguments (integers as passed, pointers as
// their address); false makes the call give its failure result. None is installed unless a test
// build installs one, and a call then costs one load.
using CallWatcher = bool (*)(Call call, std::initializer_list<std::int64_t> args);
extern std::atomic<CallWatcher> installedCallWatcher;
void InstallCallWatcher(CallWatcher watcher);

template <class T>
std::int64_t CallArg(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(value));
    } else {
        return static_cast<std::int64_t>(value);
    }
}

// Every platform function starts with this; false: give the call's failure result.
template <class... Args>
bool EnterCall(Call call, Args... args) {
    const CallWatcher watcher = installedCallWatcher.load(std::memory_order_acquire);
    return watcher == nullptr || watcher(call, {CallArg(args)...});
}

}  // namespace platform::core
