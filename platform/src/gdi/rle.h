// Run-length code of BI_RLE8 and BI_RLE4 bits: the decoder and the encoder.
//
// A stream is a sequence of two-byte codes. A nonzero first byte n is an encoded run: n pixels
// of the value in the second byte (RLE4: its high and low nibble in turn). A zero first byte
// is an escape: 0 ends the line, 1 ends the bitmap, 2 moves by the two bytes that follow (right,
// then up), and 3 .. 255 is an absolute run of that many pixels, packed like uncompressed pixels
// and padded to 16 bits. Rows run bottom-up.
//
// Where decoders disagree, ours decides so:
// - Pixels the stream leaves undefined (skipped by a delta, an early end of line or bitmap)
//   get a value the caller chooses (CreateDIBitmap colour-table entry 0, StretchDIBits a marker
//   for "leave the destination as it was").
// - A run longer than the rest of its row is clipped at the row's end; the rest of it is lost.
// - A delta or end of line that would move past the image ends the decoding there: a delta to
//   the right of the row's end or to a row at or beyond the height, an end of line on the last
//   row. So an end of bitmap after the last row is valid, and so is a last row that ends with
//   the end of bitmap alone.
// - A pixel value beyond the colour table is black.
// - RLE4 runs, absolute runs and deltas of odd length take exactly their number of pixels.
// - A stream that stops short (its bytes run out before an end of bitmap, or inside a code)
//   keeps the pixels decoded so far; the rest stays undefined.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gdi/dib_format.h"

namespace platform::gdi {

// The first byte of an escape, and the second bytes that say what it is (3 .. 255: an absolute
// run of that many pixels).
inline constexpr std::uint8_t kRleEscape = 0;
inline constexpr std::uint8_t kRleEndOfLine = 0;
inline constexpr std::uint8_t kRleEndOfBitmap = 1;
inline constexpr std::uint8_t kRleDelta = 2;
inline constexpr std::size_t kRleLongestRun = 255;

// Decodes `stream` into `out`, a true-colour surface of the image's size (top row first), never
// reading outside the stream nor writing outside the surface. Every pixel is written: those the
// stream leaves undefined get `undefined`, so `out` may start with any contents.
void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, Surface& out);
// The same into rows of XRGB pixels, and into rows of the pixel values themselves (undefined
// pixels get value 0).
void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, PixelRows<std::uint32_t> out);
void DecodeRleIndices(DWORD compression, std::span<const std::uint8_t> stream, PixelRows<std::uint8_t> out);

// Where a decoding a band of rows at a time stands between two bands: all zero before the first.
struct RleBandPosition {
    std::size_t position = 0;  // of the next code in the stream
    int row = 0;               // the row the decoding is at, counted from the bottom
    std::size_t column = 0;    // and the pixel in that row
    int rows_done = 0;         // the rows below the next band, all written
    bool ended = false;        // by the stream: the rows above are undefined
};
// The same as DecodeRleIndices, a band at a time: decodes the `out.height` rows above the
// `from.rows_done` rows decoded so far of a picture of `height` rows (out's top row first), and
// moves `from` on. Bands decoded in turn from the bottom row up, each going on from where the one
// below left `from`, hold exactly the values DecodeRleIndices gives the whole picture. `from` is
// one that the band below left (row at or above rows_done and below the height, column at most
// the width, position at most the stream's size), and the band lies within the picture.
void DecodeRleIndexBand(DWORD compression, std::span<const std::uint8_t> stream, int height, RleBandPosition& from,
                        PixelRows<std::uint8_t> out);
// The same into XRGB rows through a lookup made by the caller: each way of looking up colours
// takes a way of its own through the decoder, which tests compare.
void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourLookup& lookup,
               std::uint32_t undefined, PixelRows<std::uint32_t> out);

// Encodes rows of pixel values (each below 256, or 16 for BI_RLE4), each followed by its end of
// line. A greedy chooser encodes a run where at least a threshold of equal pixels (RLE4:
// alternating like the first two) follows, else starts an absolute run that lasts until such a
// run begins; the row keeps the shorter code of a few thresholds. One encoder serves many rows,
// so its scratch memory is allocated once.
class RleRowEncoder {
public:
    explicit RleRowEncoder(DWORD compression) : compression_(compression) {}
    void AppendRow(std::span<const std::uint8_t> pixels, std::vector<std::uint8_t>& out);

    // One code of a row: `count` pixels as an encoded or an absolute run.
    struct Code {
        std::uint8_t count;
        bool absolute;
    };

private:
    DWORD compression_;
    std::vector<Code> codes_[2];  // each chooser's codes for the row, to write the shorter
};

void AppendRleEnd(std::vector<std::uint8_t>& out);

}  // namespace platform::gdi
