// Indexed rows as 24-bit pixels, looked up from their indices.
#include "indexed_colours.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace dibtool {

RowReader ColourRowsOf(const IndexedRows& picture) {
    return [&picture](const std::function<bool(const std::uint8_t*)>& row) {
        const auto width = static_cast<std::size_t>(picture.size.width);
        // One byte more than the row: each pixel is stored as its colour's four bytes (blue,
        // green, red, then one the next pixel overwrites).
        std::vector<std::uint8_t> expanded(3 * width + 1);
        bool whole = true;
        picture.rows([&](const std::uint8_t* indices) {
            for (std::size_t x = 0; x < width; ++x) {
                std::memcpy(expanded.data() + 3 * x, &picture.colours[indices[x]], sizeof(std::uint32_t));
            }
            whole = row(expanded.data());
            return whole;
        });
        return whole;
    };
}

}  // namespace dibtool
