// A DIB made straight from pixel values.
#include "indexed_dib.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dib_io.h"
#include "input_file.h"
#include "memory_reservation.h"
#include "platform/run_length.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Packs 1-, 4- or 8-bit values high bits first into a stored row of `stride` bytes, its padding zero.
void PackRow(const std::uint8_t* values, std::size_t width, unsigned bits, std::size_t stride, std::uint8_t* out) {
    // At 8 bits a value is already a stored byte, so the row is copied whole and only its padding
    // cleared. `stride` must not be below `width`, or the padding's length would wrap.
    if (bits == 8) {
        std::memcpy(out, values, width);
        std::memset(out + width, 0, stride - width);
        return;
    }
    // Cleared first because the loop only ORs bits in; this also zeroes the padding.
    std::memset(out, 0, stride);
    const unsigned perByte = 8u / bits;
    for (std::size_t x = 0; x < width; ++x) {
        // The leftmost pixel takes the highest bits. At 4 bits pixel 0 shifts by 4 and pixel 1 by
        // 0; at 1 bit pixel 10 lands in byte 1, shifted by 5.
        const unsigned shift = (perByte - 1 - static_cast<unsigned>(x % perByte)) * bits;
        // A value of 1 << bits or more would spill into the pixel on its left.
        out[x / perByte] = static_cast<std::uint8_t>(out[x / perByte] | (values[x] << shift));
    }
}

// The run-length code of the values, in a buffer held against the ceiling by `reservation`: first
// with room for as many bytes as the uncompressed rows take (seldom outgrown; pages never written
// cost nothing), then for the most the code can take.
Bytes EncodedValues(const ValueRows& values, DWORD compression, std::size_t uncompressed, const std::string& file,
                    std::optional<MemoryReservation>& reservation) {
    Bytes code;
    for (const std::uint64_t room : {std::uint64_t{uncompressed}, RleRoom(values.width, values.height)}) {
        // The encoder takes its room as a 32-bit count, so larger rooms are cut to the most that
        // can say.
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(room, 0xFFFFFFFFu));
        // The first try's claim is given up before the larger one is made, so the two are not
        // counted together.
        reservation.reset();
        reservation.emplace(bytes, file, "for its run-length code");
        code.resize(bytes);
        const DWORD length = EncodeRleValues(compression, values.top, static_cast<LONG>(values.step), values.width,
                                             values.height, code.data(), static_cast<DWORD>(bytes));
        // A length of 0 is taken as code that did not fit, and leads to the next room.
        if (length != 0) {
            code.resize(length);
            return code;
        }
    }
    throw InputError(file, "the pixels could not be run-length encoded");
}

}  // namespace

OwnedDib IndexedDib(const ValueRows& values, unsigned bits, DWORD compression, const std::vector<RGBQUAD>& colours,
                    const std::string& file) {
    const auto width = static_cast<std::size_t>(values.width);
    const auto height = static_cast<std::size_t>(values.height);
    const std::size_t stride = RowLength(values.width, bits);
    const std::size_t entries = std::size_t{1} << bits;
    // Declared before `code` and so destroyed after it: the claim lasts as long as the buffer it
    // stands for.
    std::optional<MemoryReservation> reservation;
    Bytes code;
    // Encoding comes before the allocation, because the block is made once at its final size and
    // the code's length is known only now.
    if (compression != BI_RGB) code = EncodedValues(values, compression, stride * height, file, reservation);
    const std::size_t bitsSize = compression != BI_RGB ? code.size() : stride * height;
    const std::size_t tableOffset = sizeof(BITMAPINFOHEADER);
    // At 4 bits the pixels start at 40 + 4 x 16 = 104, at 8 bits at 40 + 4 x 256 = 1064.
    const std::size_t bitsOffset = tableOffset + sizeof(RGBQUAD) * entries;
    OwnedDib dib(GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bitsOffset + bitsSize)));
    const BlockLock lock(dib.Handle());
    auto* block = static_cast<std::uint8_t*>(lock.Address());
    // The allocation has no test of its own; the null address stands for either step failing.
    if (block == nullptr)
        throw InputError(file, "not enough memory for the pixels at " + std::to_string(bits) + " bits");
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = values.width;
    header.biHeight = values.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = compression;
    header.biSizeImage = static_cast<DWORD>(bitsSize);
    header.biClrUsed = static_cast<DWORD>(entries);
    std::memcpy(block, &header, sizeof header);
    for (std::size_t i = 0; i < entries; ++i) {
        // Colours beyond the table's entries are left out.
        const RGBQUAD quad = i < colours.size() ? colours[i] : RGBQUAD{0, 0, 0, 0};
        std::memcpy(block + tableOffset + sizeof quad * i, &quad, sizeof quad);
    }
    std::uint8_t* out = block + bitsOffset;
    if (compression != BI_RGB) {
        std::memcpy(out, code.data(), code.size());
    } else {
        for (std::size_t line = 0; line < height; ++line) {  // bottom-up
            PackRow(values.Row(static_cast<int>(height - 1 - line)), width, bits, stride, out + line * stride);
        }
    }
    return dib;
}

}  // namespace dibtool
