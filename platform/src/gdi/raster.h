// The one blit engine behind PatBlt, BitBlt, StretchBlt and StretchDIBits: clipping, the
// nearest-neighbour column and row maps, mirroring, and the raster operations.
#pragma once

#include <cstdint>

#include "gdi/device_context.h"
#include "gdi/surface.h"

namespace platform::gdi {

// Bits 16..23 of a raster operation: the result bit for each combination of pattern (value 4),
// source (2) and destination (1) bits.
constexpr std::uint8_t RopCode(DWORD rop) { return static_cast<std::uint8_t>((rop >> 16) & 0xFFu); }
constexpr bool RopUsesSource(std::uint8_t code) { return (((code >> 2) ^ code) & 0x33u) != 0; }
constexpr bool RopUsesPattern(std::uint8_t code) { return (((code >> 4) ^ code) & 0x0Fu) != 0; }

// Any raster operation on XRGB pixels, bit by bit.
constexpr std::uint32_t ApplyRop(std::uint8_t code, std::uint32_t pattern, std::uint32_t source,
                                 std::uint32_t destination) {
    std::uint32_t result = 0;
    for (unsigned minterm = 0; minterm < 8; ++minterm) {
        if ((code & (1u << minterm)) == 0) continue;
        result |= ((minterm & 4u) != 0 ? pattern : ~pattern) & ((minterm & 2u) != 0 ? source : ~source) &
                  ((minterm & 1u) != 0 ? destination : ~destination);
    }
    return result & kWhite;
}

// A rectangle as the API passes it: an origin and signed extents, where a negative extent
// covers origin + extent .. origin and mirrors along that axis. 64 bits keep sums of 32-bit
// arguments exact.
struct BlitRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct BlitJob {
    Surface* destination = nullptr;
    Rect clip;  // destination pixels that may change, besides the surface's bounds
    BlitRect to;
    const Surface* source = nullptr;  // null for raster operations without a source
    BlitRect from;
    bool source_has_holes = false;  // the source holds kUndefinedPixel
    std::uint8_t rop = 0;
    std::uint32_t pattern = kBlack;  // XRGB
    bool hollow_pattern = false;     // operations that use the pattern then draw nothing
};

void RunBlit(const BlitJob& job);

// Fills in the destination half of a job from a device context: its surface, clip, origin and
// brush, and the raster operation. False for a context that cannot be drawn into.
bool PrepareDestination(HDC dc, int x, int y, int width, int height, DWORD rop, BlitJob& job);

}  // namespace platform::gdi
