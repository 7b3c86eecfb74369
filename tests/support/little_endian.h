// Little-endian byte writers for the tests that spell out file and resource images by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace test_bytes {

// The low 16 bits of `value`, low byte first.
inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}

// A four-character tag, byte by byte: GCC 12 misreads a four-byte range insert into a fresh
// vector as an overflow.
inline void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace test_bytes
