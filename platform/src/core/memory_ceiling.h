// The ceiling on global memory: what KERNEL blocks, loaded resources and GDI bitmaps (which the
// GDI keeps in global memory) may take together, P16_GLOBAL_MEMORY of the settings.
#pragma once

#include <cstddef>

namespace platform::core {

// Counts `bytes` as taken; false, counting nothing, when they would pass the ceiling.
bool ReserveGlobalMemory(std::size_t bytes);
// Gives back bytes that ReserveGlobalMemory counted.
void ReturnGlobalMemory(std::size_t bytes);

}  // namespace platform::core
