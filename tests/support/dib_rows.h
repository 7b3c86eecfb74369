// The length of a DIB row as the tests and benchmarks work it out on their own: the row's bits
// rounded up to whole 32-bit words, in 64 bits and with no limits, so that it can check the
// strides of the DIB module and the GDI rather than repeat them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_rows {

constexpr std::size_t DibRowLength(std::uint64_t width, std::uint64_t bitCount) {
    return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

}  // namespace test_rows
