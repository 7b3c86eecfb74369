// The rows of a run-length (BI_RLE8 or BI_RLE4) DIB decoded straight from its block by the
// platform's run-length decoder, for outputs of 24-bit pixels: no bitmap between the DIB and
// the output, and no colours of the whole picture, only its pixel values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dib_io.h"
#include "memory_reservation.h"

namespace dibtool {

class RunLengthRows {
public:
    // The decoded rows of a complete block whose bits are BI_RLE8 at 8 bits or BI_RLE4 at 4,
    // bottom-up, with their length in biSizeImage: the pixel values as CreateDIBitmap decodes
    // them, the pixels the stream leaves undefined taking colour-table entry 0, and each value
    // the colour of its table entry (black past the table). The block may be freed once this
    // returns. Nothing for any other block, or one that does not hold its table and bits (the
    // bitmap's way then decodes or refuses it). Throws InputError naming `file` when the memory
    // for the values cannot be had.
    static std::optional<RunLengthRows> Of(PackedDib dib, const std::string& file);

    PixelSize Size() const { return size_; }
    // Hands each row to `row` top row first, as blue, green, red bytes, and stops when `row`
    // returns false (then false).
    bool ReadTopDown(const std::function<bool(const std::uint8_t*)>& row);

private:
    explicit RunLengthRows(PixelSize size) : size_(size) {}

    PixelSize size_;
    // Each value's colour as blue | green << 8 | red << 16 (black past the table).
    std::array<std::uint32_t, 256> table_{};
    std::unique_ptr<MemoryReservation> reservation_;  // of the values, given back after them
    std::unique_ptr<std::uint8_t[]> values_;          // one byte a pixel, rows top first, `width` apart
    std::vector<std::uint8_t> expanded_;              // the colours of the row handed on
};

}  // namespace dibtool
