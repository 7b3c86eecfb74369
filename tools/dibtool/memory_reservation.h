// dibtool's own large buffers, counted against the platform's ceiling on global memory.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "platform/platform.h"

#include "tool_error.h"

namespace dibtool {

// Holds `bytes` of the ceiling (P16_GLOBAL_MEMORY) for a buffer of the tool's own while it lives,
// beside the DIB blocks and bitmaps the platform counts itself. Declared before the buffers it
// stands for, so that it is given back after them.
class MemoryReservation {
public:
    // Throws InputError naming `file` when the bytes would pass the ceiling.
    MemoryReservation(std::size_t bytes, const std::string& file, const std::string& purpose) : bytes_(bytes) {
        if (!platform::ReserveGlobalMemory(bytes)) {
            throw InputError(file, "not enough memory " + purpose + ": its " + std::to_string(bytes) +
                                       " bytes would pass the ceiling on global memory (P16_GLOBAL_MEMORY)");
        }
    }
    // Holds the bytes only when they fit under the ceiling (Held), for a buffer that is worth
    // having but never needed.
    MemoryReservation(std::size_t bytes, std::nothrow_t) : bytes_(platform::ReserveGlobalMemory(bytes) ? bytes : 0) {}
    ~MemoryReservation() { platform::ReturnGlobalMemory(bytes_); }
    bool Held() const { return bytes_ != 0; }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

private:
    std::size_t bytes_;
};

}  // namespace dibtool
