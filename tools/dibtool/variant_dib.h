// The packed DIB that a BMP variant is read into, filled row by row while it stays locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "handles.h"
#include "tool_error.h"

namespace dibtool {

// A zero-filled, bottom-up BI_RGB DIB of 1, 4, 8 or 24 bits with `colours` table entries, or a
// 32-bit BI_BITFIELDS DIB with a 108-byte header whose masks give 8-bit blue, green, red and
// alpha in that byte order (`alpha`). Throws InputError naming `name` for a size the DIB module
// does not hold (1 to 32767 pixels a side, less than 2 GB of bits) or when there is no memory.
class VariantDib {
public:
    VariantDib(std::int64_t width, std::int64_t height, unsigned bitCount, unsigned colours, bool alpha,
               const std::string& name);
    ~VariantDib();
    // The block's size for those arguments; throws as the constructor does.
    static std::size_t BlockBytes(std::int64_t width, std::int64_t height, unsigned bitCount, unsigned colours,
                                  bool alpha, const std::string& name);
    VariantDib(const VariantDib&) = delete;
    VariantDib& operator=(const VariantDib&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t Stride() const { return stride_; }
    // The colour table's entries as blue, green, red, reserved bytes.
    std::uint8_t* Table() { return block_ + headerBytes_; }
    std::uint8_t* Bits() { return block_ + headerBytes_ + 4 * colours_; }
    // Row `y` counted from the bottom, 0 to Height() - 1.
    std::uint8_t* Row(int y) { return Bits() + static_cast<std::size_t>(y) * stride_; }
    // The finished DIB, unlocked.
    OwnedDib Finish();

private:
    OwnedDib dib_;
    std::uint8_t* block_ = nullptr;
    int width_;
    int height_;
    std::size_t stride_;
    std::size_t headerBytes_;
    std::size_t colours_;
};

}  // namespace dibtool
