// Little helpers that spell out expected little-endian byte layouts in the resource compiler's tests.
#pragma once

#include <cstdint>
#include <vector>

namespace rc_test {

class Bytes {
public:
    Bytes& U8(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    Bytes& U16(std::uint16_t value) {
        return U8(static_cast<std::uint8_t>(value & 0xFF)).U8(static_cast<std::uint8_t>(value >> 8));
    }
    Bytes& U32(std::uint32_t value) {
        return U16(static_cast<std::uint16_t>(value & 0xFFFF)).U16(static_cast<std::uint16_t>(value >> 16));
    }
    // The characters of a literal without its own terminator; write "\0" where one belongs.
    template <std::size_t N>
    Bytes& Text(const char (&text)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) U8(static_cast<std::uint8_t>(text[i]));
        return *this;
    }
    Bytes& Zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    Bytes& Append(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    operator std::vector<std::uint8_t>() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace rc_test
