// A bounded little-endian reader over bytes that came from outside; every parser uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform::core {

// Reads advance the position only when all their bytes are there; a failed read leaves the
// reader where it was and returns false, so a parser checks once per field and never runs past
// the end of its span.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    bool has(std::size_t count) const { return count <= remaining(); }

    bool skip(std::size_t count) {
        if (!has(count)) return false;
        position_ += count;
        return true;
    }
    bool u8(std::uint8_t& value) { return read(&value, 1); }
    bool u16le(std::uint16_t& value) {
        std::uint8_t raw[2];
        if (!read(raw, 2)) return false;
        value = static_cast<std::uint16_t>(raw[0] | (raw[1] << 8));
        return true;
    }
    bool u32le(std::uint32_t& value) {
        std::uint8_t raw[4];
        if (!read(raw, 4)) return false;
        value = static_cast<std::uint32_t>(raw[0]) | (static_cast<std::uint32_t>(raw[1]) << 8) |
                (static_cast<std::uint32_t>(raw[2]) << 16) | (static_cast<std::uint32_t>(raw[3]) << 24);
        return true;
    }
    // The next count bytes without reading them, or false when they are not all there.
    bool peek(std::size_t count, std::span<const std::uint8_t>& out) const {
        if (!has(count)) return false;
        out = bytes_.subspan(position_, count);
        return true;
    }
    // The next count bytes as a span of their own, or false when they are not all there.
    bool span(std::size_t count, std::span<const std::uint8_t>& out) {
        if (!has(count)) return false;
        out = bytes_.subspan(position_, count);
        position_ += count;
        return true;
    }

private:
    bool read(void* out, std::size_t count) {
        if (!has(count)) return false;
        std::memcpy(out, bytes_.data() + position_, count);
        position_ += count;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace platform::core
