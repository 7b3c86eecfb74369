// PNG's row filters for output: each row under the filter that suits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dibtool {

// Filters rows one after another. A row of samples at 8 bits takes, of None, Sub, Up, Average and
// Paeth, the filter whose bytes, read as signed, have the smallest sum of absolute values (the
// earlier on a tie): a small sum is a row of small differences, which compress best. Palette
// indices and grey levels packed below 8 bits stay unfiltered, as no neighbour predicts them.
class PngRowFilter {
public:
    // Rows of `bytes` bytes whose filters step back `step` bytes (one pixel, or one byte below 8
    // bits a sample); `predictable` when the rows are samples at 8 bits.
    PngRowFilter(bool predictable, std::size_t bytes, std::size_t step);

    // `row` with its filter-type byte into `out` (1 + bytes), predicted from the previous row
    // given (zeros before the first). Returns the sum of the absolute values of the bytes written,
    // read as signed, but for the type byte.
    std::uint64_t Filter(const std::uint8_t* row, std::uint8_t* out);

private:
    bool predictable_;
    std::size_t bytes_;
    std::size_t step_;
    std::vector<std::uint8_t> prior_;
    std::vector<std::uint8_t> trial_;
    std::vector<std::uint8_t> best_;
};

}  // namespace dibtool
