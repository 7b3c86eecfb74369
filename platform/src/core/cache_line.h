// A value on a cache line of its own.
#pragma once

#include <cstddef>

namespace platform::core {

inline constexpr std::size_t kCacheLineBytes = 64;

// For a value that threads write often, or read often beside others' writes: alone on its line,
// no neighbour's write takes the line away from the threads that use it.
template <class T>
struct alignas(kCacheLineBytes) OwnCacheLine {
    T value;
};

}  // namespace platform::core
