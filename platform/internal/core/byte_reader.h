// Bounded little-endian reading of bytes that came from outside, for every parser of the core,
// the DIB module and dibtool: a reader whose reads fail past the end, and fields at an offset
// that read as 0 past it.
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
    // Moves to `position`; false, staying where it was, when that lies past the end.
    bool seek(std::size_t position) {
        if (position > bytes_.size()) return false;
        position_ = position;
        return true;
    }
    bool u8(std::uint8_t& value) { return copy(&value, 1); }
    bool u16le(std::uint16_t& value) {
        std::uint8_t raw[2];
        if (!copy(raw, 2)) return false;
        value = static_cast<std::uint16_t>(raw[0] | (raw[1] << 8));
        return true;
    }
    bool u32le(std::uint32_t& value) {
        std::uint8_t raw[4];
        if (!copy(raw, 4)) return false;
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
    // Copies the next count bytes to `out` (a structure laid out as they are, say), or false
    // with nothing copied when they are not all there.
    bool copy(void* out, std::size_t count) {
        if (!has(count)) return false;
        std::memcpy(out, bytes_.data() + position_, count);
        position_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The little-endian field at `at`, for a header read from however many of its bytes there were:
// bytes past the end read as 0.
inline std::uint32_t Le32OrZero(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (at < bytes.size() && i < bytes.size() - at) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    return value;
}
inline std::uint16_t Le16OrZero(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Le32OrZero(bytes, at) & 0xFFFF);
}

}  // namespace platform::core
