// Entry bookkeeping of every platform function: the call record and injected faults.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/testing.h"

namespace platform::core {

bool EnterCallWith(testing::Call call, std::initializer_list<std::int64_t> args);

template <class T>
std::int64_t CallArg(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(value));
    } else {
        return static_cast<std::int64_t>(value);
    }
}

// Every platform function starts with this. It notes the call and its arguments and returns
// false when a fault has been injected for this call, which then gives its failure result.
template <class... Args>
bool EnterCall(testing::Call call, Args... args) {
    return EnterCallWith(call, {CallArg(args)...});
}

}  // namespace platform::core
