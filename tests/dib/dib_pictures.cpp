// Packed DIBs made from pictures, for the tests of the conversion and drawing operations.
#include "dib_pictures.h"
#include "support/dib_rows.h"

namespace dib_pictures {

using dib_images::Bytes;

// Builds packed DIB blocks for tests out of pictures and tables in which one character names one
// colour. PackedDibOf turns each character into a table index or a 24-bit colour, places it with
// PutPixel, and joins header, table and bits into one block; RleDibOf does the same joining for
// bits that are already encoded. QuadsOf makes the table for both. TakePicture goes the other way,
// from a bitmap back to a picture.
Bytes QuadsOf(const std::string& table) {
    Bytes quads;
    for (const char name : table) {
        const std::uint32_t colour = gdi_test::ColourOf(name);
        quads.insert(quads.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                   static_cast<std::uint8_t>(colour >> 16), 0});
    }
    return quads;
}

namespace {

// Below 24 bits the value is ORed in, so the row must start zeroed and the value must fit the bit
// count. The leftmost pixel takes the highest bits: at 4 bits, x = 3 gives bit 12, hence byte 1
// with shift 8 - 4 - 4 = 0, the low half.
void PutPixel(std::uint8_t* row, int x, WORD bitCount, std::uint32_t value) {
    if (bitCount == 24) {
        row[3 * x] = static_cast<std::uint8_t>(value);
        row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
        return;
    }
    const int bit = x * bitCount;
    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (value << (8 - bitCount - bit % 8)));
}

}  // namespace

// The picture needs at least one row, and the first row sets the width for the others.
PackedDib PackedDibOf(WORD bitCount, const Picture& picture, const std::string& table) {
    const int height = static_cast<int>(picture.size());
    const int width = static_cast<int>(picture[0].size());
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
    Bytes bits(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // A positive height means the rows are stored bottom-up, so the picture's top row goes
        // last: with height 2, y = 0 lands in stored row 1.
        std::uint8_t* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const char name = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // Each character of the picture has to occur in the table; if it occurs twice, the
            // first index is used.
            const std::uint32_t value =
                bitCount == 24 ? gdi_test::ColourOf(name) : static_cast<std::uint32_t>(table.find(name));
            PutPixel(row, x, bitCount, value);
        }
    }
    Bytes block = dib_images::InfoHeader({.width = width,
                                          .height = height,
                                          .bitCount = bitCount,
                                          .sizeImage = static_cast<std::uint32_t>(bits.size()),
                                          .clrUsed = static_cast<std::uint32_t>(table.size())});
    dib_images::Append(block, QuadsOf(table));
    dib_images::Append(block, bits);
    return dib_images::BlockOf(block);
}

// The bits are taken over as given, and sizeImage is their encoded length, not rows times stride.
// A bit count other than 8 is marked BI_RLE4, so pass 4 or 8.
PackedDib RleDibOf(WORD bitCount, int width, int height, const std::string& table, const Bytes& bits) {
    Bytes block = dib_images::InfoHeader({.width = width,
                                          .height = height,
                                          .bitCount = bitCount,
                                          .compression = bitCount == 8 ? BI_RLE8 : BI_RLE4,
                                          .sizeImage = static_cast<std::uint32_t>(bits.size()),
                                          .clrUsed = static_cast<std::uint32_t>(table.size())});
    dib_images::Append(block, QuadsOf(table));
    dib_images::Append(block, bits);
    return dib_images::BlockOf(block);
}

Picture TakePicture(HBITMAP bitmap) {
    if (bitmap == 0) return {};
    Picture picture = gdi_test::PictureOf(bitmap);
    DeleteObject(bitmap);
    return picture;
}

}  // namespace dib_pictures
