// The kinds of objects the platform keeps in handle tables, one table each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::core {

enum class HandleKind : std::uint8_t {
    GlobalBlock,
    LocalBlock,
    File,
    Resource,
    Instance,
    Bitmap,   // locks: selections into device contexts
    Brush,    // locks: selections into device contexts
    Palette,  // locks: selections into device contexts
    DeviceContext,
    Window,
    Icon,    // loaded from a module; the system's own are not counted
    Cursor,  // likewise
};
inline constexpr std::size_t kHandleKindCount = 12;

}  // namespace platform::core
