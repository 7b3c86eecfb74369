// Hand-made DIB images and looks into blocks, for the dib tests.
#include "dib_images.h"

#include <cstring>

namespace dib_images {

// Builds DIB images out of byte vectors and reads global memory blocks back into them. The header
// functions, Pattern and Quads produce the parts, Image joins them in file order, and BlockOf
// copies the result into a block that the caller frees. BytesOf goes the other way, and HeaderOf
// reads through it. Field values are written as given, without checks, so tests can build headers
// that readers must refuse.
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes InfoHeader(const Info& info) {
    Bytes out;
    Put32(out, info.size);
    // The cast keeps the bit pattern, so a width of -127 is stored as 0xFFFFFF81.
    Put32(out, static_cast<std::uint32_t>(info.width));
    Put32(out, static_cast<std::uint32_t>(info.height));
    Put16(out, info.planes);
    Put16(out, info.bitCount);
    Put32(out, info.compression);
    Put32(out, info.sizeImage);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, info.clrUsed);
    Put32(out, info.clrImportant);
    // A size of 60 adds 20 bytes. From 65536 up nothing is added, and a size below 40 still writes
    // all 40 bytes, so biSize can disagree with the real length.
    if (info.size > 40 && info.size < 0x10000) Append(out, Pattern(info.size - 40, 0xE0));
    return out;
}

Bytes CoreHeader(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount) {
    Bytes out;
    Put32(out, 12);
    Put16(out, width);
    Put16(out, height);
    Put16(out, 1);
    Put16(out, bitCount);
    return out;
}

Bytes FileHeader(std::uint32_t size, std::uint32_t offBits) {
    Bytes out{'B', 'M'};
    Put32(out, size);
    Put32(out, 0);
    Put32(out, offBits);
    return out;
}

Bytes Pattern(std::size_t count, std::uint8_t seed) {
    Bytes out(count);
    // i * 7 repeats every 256 bytes, and i >> 8 shifts each such stretch by one: with seed 1, byte
    // 0 is 13 and byte 256 is 14. Data read from an offset wrong by 256 therefore differs.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return out;
}

Bytes Quads(std::size_t count, std::uint8_t seed) {
    Bytes table = Pattern(4 * count, seed);
    for (std::size_t i = 0; i < count; ++i) table[4 * i + 3] = 0;
    return table;
}

Bytes Widened(const Bytes& triples) {
    Bytes quads;
    // Incomplete triples at the end are dropped: 9 and 10 bytes both give 12.
    for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
        quads.insert(quads.end(), {triples[i], triples[i + 1], triples[i + 2], 0});
    }
    return quads;
}

Bytes Image(const Bytes& header, const Bytes& table, const Bytes& bits, bool fileHeader, std::size_t gap,
            bool zeroOffBits) {
    Bytes out;
    const std::size_t offBits = 14 + header.size() + table.size() + gap;
    if (fileHeader) {
        out = FileHeader(static_cast<std::uint32_t>(offBits + bits.size()),
                         zeroOffBits ? 0 : static_cast<std::uint32_t>(offBits));
    }
    Append(out, header);
    Append(out, table);
    out.insert(out.end(), gap, 0xAA);
    Append(out, bits);
    return out;
}

PackedDib BlockOf(const Bytes& bytes) {
    const PackedDib dib = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size()));
    if (dib == 0) return 0;
    // An empty vector may have a null data pointer, which memcpy must not be given. Both branches
    // lock, so the unlock below stays balanced.
    if (!bytes.empty())
        std::memcpy(GlobalLock(dib), bytes.data(), bytes.size());
    else
        GlobalLock(dib);
    GlobalUnlock(dib);
    return dib;
}

Bytes BytesOf(PackedDib dib) {
    const DWORD size = GlobalSize(dib);
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(dib));
    if (data == nullptr) return {};
    Bytes out(data, data + size);
    GlobalUnlock(dib);
    return out;
}

BITMAPINFOHEADER HeaderOf(PackedDib dib) {
    BITMAPINFOHEADER header{};
    const Bytes bytes = BytesOf(dib);
    // A block shorter than 40 bytes, or one that cannot be locked, gives a header of zeros.
    if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    if (from > bytes.size()) return {};
    // Clips at the end: 5 bytes from offset 8 of 10 gives 2. The check above keeps the start
    // iterator in range.
    const std::size_t end = std::min(bytes.size(), from + count);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace dib_images
