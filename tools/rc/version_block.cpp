// Encoding of version blocks: nodes of {length, value length, key, value, children} on 4-byte steps.
#include "version_block.h"

#include "byte_text_utils.h"

namespace rc {
namespace {

// Serializes a version tree depth-first into one byte vector. Each node reserves its length field,
// writes key, value and children after it, then goes back to fill the length in. Alignment is
// measured on the whole vector, which works because every node starts on a 4-byte step.
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000;
constexpr std::size_t kMaxNodeLength = 0xFFFF;

void PadTo4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// Overwrites two bytes that must already exist, low byte first: 0x1234 becomes 34 12.
void StoreU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFFu);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Appends `node` at out.size(), which is 4-byte aligned. Depth is bounded by the parser.
bool AppendNode(std::vector<std::uint8_t>& out, const VersionNode& node) {
    // Tested before the cast below, which would otherwise cut a size of 0x10004 down to 4.
    if (node.value.size() > kMaxNodeLength) return false;
    const std::size_t start = out.size();
    PutU16(out, 0);  // the length, filled in below
    PutU16(out, static_cast<std::uint16_t>(node.value.size()));
    out.insert(out.end(), node.key.begin(), node.key.end());
    out.push_back(0);
    PadTo4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        // Padding goes before each child, so none follows the last one. Key "A" with a 2-byte
        // value takes 4 + 2 + 2 padding + 2 = 10 bytes; a child would start at 12.
        PadTo4(out);
        if (!AppendNode(out, child)) return false;
    }
    const std::size_t length = out.size() - start;
    // Needed even when every child fits, since their sum may not: two of 40000 bytes exceed the
    // limit.
    if (length > kMaxNodeLength) return false;
    StoreU16(out, start, static_cast<std::uint16_t>(length));
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeFixedFileInfo(const FixedFileInfo& info) {
    std::vector<std::uint8_t> bytes;
    // The order of this list is the byte layout. The zeros are typed because all elements must
    // share one type for the loop to compile.
    for (const std::uint32_t field :
         {kFixedFileInfoSignature, kFixedFileInfoVersion, info.file_version_ms, info.file_version_ls,
          info.product_version_ms, info.product_version_ls, info.flags_mask, info.flags, info.os, info.type,
          info.subtype, std::uint32_t{0}, std::uint32_t{0}}) {
        PutU32(bytes, field);
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> EncodeVersionNode(const VersionNode& root) {
    std::vector<std::uint8_t> out;
    // A failed append leaves `out` half written, so it is dropped whole.
    if (!AppendNode(out, root)) return std::nullopt;
    return out;
}

}  // namespace rc
