// .ico files: the directory (6-byte header, 16-byte entries) and the images it points to.
#include "icon_file.h"

#include <utility>

#include "byte_text_utils.h"

namespace rc {
namespace {

// Splits the bytes of an .ico file into images, and lists such images again as an icon group
// resource. ReadIconFile walks the directory with a ByteReader and copies each image out of the
// file by the size and offset in its entry. BuildIconGroup writes the same directory fields back,
// with a resource id where the file had an offset.
constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::uint16_t kIconType = 1;

// Little-endian reads that never pass the end of the bytes they were given.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The subtraction cannot wrap while pos_ stays within bytes_. U8 does not test the position
    // itself, so a caller asks Has before it reads.
    bool Has(std::size_t count) const { return count <= bytes_.size() - pos_; }
    std::uint8_t U8() { return bytes_[pos_++]; }
    std::uint16_t U16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation. Bytes 34 12 (hex) give 0x1234.
        const auto low = U8();
        return static_cast<std::uint16_t>(low | (U8() << 8));
    }
    std::uint32_t U32() {
        const std::uint32_t low = U16();
        return low | (static_cast<std::uint32_t>(U16()) << 16);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string ReadIconFile(std::span<const std::uint8_t> file, std::vector<IconImage>& images) {
    ByteReader reader(file);
    if (!reader.Has(kDirectoryHeaderSize)) return "too short for an icon directory";
    const std::uint16_t reserved = reader.U16();
    const std::uint16_t type = reader.U16();
    const std::uint16_t count = reader.U16();
    if (reserved != 0 || type != kIconType) return "not an icon file (bad directory header)";
    if (count == 0) return "the icon directory lists no image";
    // Two images give 6 + 16 * 2 = 38. The header's 6 bytes are already read, so Has is asked for
    // the remaining 32.
    const std::size_t directoryEnd = kDirectoryHeaderSize + kDirectoryEntrySize * count;
    if (!reader.Has(directoryEnd - kDirectoryHeaderSize)) return "the icon directory runs past the end of the file";

    images.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        IconImage image;
        image.width = reader.U8();
        image.height = reader.U8();
        image.colour_count = reader.U8();
        image.reserved = reader.U8();
        image.planes = reader.U16();
        image.bit_count = reader.U16();
        const std::uint32_t size = reader.U32();
        const std::uint32_t offset = reader.U32();
        const std::string where = "image " + std::to_string(i + 1);
        if (size == 0) return where + " is empty";
        if (offset < directoryEnd) return where + " overlaps the icon directory";
        // Compared by subtraction, since offset + size could wrap in 32 bits: 0xFFFFFFF0 + 0x20
        // would come out as 0x10.
        if (offset > file.size() || size > file.size() - offset) return where + " lies outside the file";
        const auto bytes = file.subspan(offset, size);
        image.bytes.assign(bytes.begin(), bytes.end());
        images.push_back(std::move(image));
    }
    return {};
}

std::vector<std::uint8_t> BuildIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId) {
    std::vector<std::uint8_t> group;
    PutU16(group, 0);
    PutU16(group, kIconType);
    PutU16(group, static_cast<std::uint16_t>(images.size()));
    std::uint16_t id = firstId;
    for (const IconImage& image : images) {
        group.push_back(image.width);
        group.push_back(image.height);
        group.push_back(image.colour_count);
        group.push_back(image.reserved);
        PutU16(group, image.planes);
        PutU16(group, image.bit_count);
        PutU32(group, static_cast<std::uint32_t>(image.bytes.size()));
        // The ids rise in the order of `images`, so the caller must number the image resources in
        // that same order from firstId.
        PutU16(group, id++);
    }
    return group;
}

}  // namespace rc
