// The 16-bit form of a version block (layout described in rc_compiler.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rc {

struct FixedFileInfo {
    std::uint32_t file_version_ms = 0;
    std::uint32_t file_version_ls = 0;
    std::uint32_t product_version_ms = 0;
    std::uint32_t product_version_ls = 0;
    std::uint32_t flags_mask = 0;
    std::uint32_t flags = 0;
    std::uint32_t os = 0;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
};

// One BLOCK or VALUE: its key, its value bytes (value length = their count) and its children.
struct VersionNode {
    std::string key;
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;
};

// The 52 bytes of VS_FIXEDFILEINFO; the file date is 0.
std::vector<std::uint8_t> EncodeFixedFileInfo(const FixedFileInfo& info);

// The bytes of `root` and everything under it, or nothing when some node would be longer than
// a 16-bit length can say.
std::optional<std::vector<std::uint8_t>> EncodeVersionNode(const VersionNode& root);

}  // namespace rc
