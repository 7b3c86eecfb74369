// Hand-made DIB images (file header, DIB header, colour table, bits) and looks into blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "dib/dib.h"
#include "support/little_endian.h"

namespace dib_images {

using Bytes = std::vector<std::uint8_t>;

struct Info {
    std::uint32_t size = 40;  // bytes past 40 are filled with a recognisable pattern
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};

using test_bytes::Put16;
using test_bytes::Put32;
void Append(Bytes& out, const Bytes& more);

Bytes InfoHeader(const Info& info);
Bytes CoreHeader(std::uint16_t width, std::uint16_t height, std::uint16_t bitCount);
Bytes FileHeader(std::uint32_t size, std::uint32_t offBits);
// count deterministic bytes, different for every seed.
Bytes Pattern(std::size_t count, std::uint8_t seed);

// count RGBQUAD entries of pattern colours, reserved bytes 0.
Bytes Quads(std::size_t count, std::uint8_t seed);
// RGBTRIPLE entries widened to RGBQUADs.
Bytes Widened(const Bytes& triples);

// A BMP image: optional file header whose bfOffBits leaves gap bytes before the bits (or is 0
// when zeroOffBits), then header, table, gap and bits.
Bytes Image(const Bytes& header, const Bytes& table, const Bytes& bits, bool fileHeader, std::size_t gap = 0,
            bool zeroOffBits = false);

// A movable block holding bytes.
PackedDib BlockOf(const Bytes& bytes);
// All bytes of a block, read through a lock that is given up again.
Bytes BytesOf(PackedDib dib);
BITMAPINFOHEADER HeaderOf(PackedDib dib);
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count);

}  // namespace dib_images
