// The largest pixel surfaces the platform makes, bitmaps and the screen alike.
#pragma once

#include <cstddef>

namespace platform::core {

inline constexpr int kLargestSurfaceSide = 32767;  // coordinates are 16-bit signed
// Beyond this a surface is refused like an exhausted heap (a 32767 x 8192 true-colour bitmap).
inline constexpr std::size_t kLargestSurfacePixels = std::size_t{32767} * 8192;

}  // namespace platform::core
