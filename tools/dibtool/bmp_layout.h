// The byte layout of BMP files as dibtool reads and writes them: the sizes of their headers, and
// little-endian fields read within the bytes at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/byte_reader.h"
#include "platform/types.h"

namespace dibtool {

inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr DWORD kCoreHeaderBytes = 12;
inline constexpr DWORD kShortestOs2HeaderBytes = 16;
inline constexpr DWORD kInfoHeaderBytes = 40;
inline constexpr DWORD kOs2HeaderBytes = 64;
inline constexpr DWORD kV4HeaderBytes = 108;
inline constexpr DWORD kV5HeaderBytes = 124;

// The field at `at`; bytes past the end read as 0 (the platform's bounded reading).
inline std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return platform::core::Le32OrZero(bytes, at);
}
inline std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return platform::core::Le16OrZero(bytes, at);
}

// A field of a header held in a block the caller has sized for it.
inline DWORD DwordAt(const BYTE* bytes, std::size_t at) {
    DWORD value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}
inline void PutDword(BYTE* bytes, std::size_t at, DWORD value) { std::memcpy(bytes + at, &value, sizeof value); }

}  // namespace dibtool
