// The GDI's run-length code of BI_RLE8 and BI_RLE4 bits over pixel values: the decoder that
// CreateDIBitmap uses and the encoder of GetDIBits' run-length captures, for a program that turns
// a DIB into another DIB or into pixels of its own without a bitmap between. These two calls are
// ours, beside those of the platform.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Decodes `size` bytes of a BI_RLE8 or BI_RLE4 stream into the values of `height` rows of
// `width` pixels, one byte a pixel, the top row at `values` and each row `rowBytes` after the one
// above, by the rules CreateDIBitmap decodes by. Every pixel is written: those the stream leaves
// undefined get 0, as a bitmap made from the stream gives them colour-table entry 0. Reads no
// byte outside the stream. FALSE, with nothing written, for another compression, a null pointer
// (but a null stream of no bytes), a width or height outside 1 .. 32767, or rows shorter than
// the width.
BOOL WINAPI DecodeRleValues(DWORD compression, const BYTE FAR* stream, DWORD size, int width, int height,
                            BYTE FAR* values, DWORD rowBytes);

// Where a decoding by DecodeRleBand stands between two bands of rows: zero before the first band,
// then what the call before left, which the caller does not change.
struct RLEBANDPOSITION {
    DWORD position;  // the offset of the next code in the stream
    int row;         // the row the decoding is at, counted from the bottom of the picture
    int column;      // and the pixel in that row
    int rowsDone;    // the rows decoded, from the bottom: the next band lies above them
    BOOL ended;      // the stream ended (an end of bitmap, its last byte, a move out of the picture)
};

// DecodeRleValues a band of rows at a time, from the bottom up, as the stream runs: decodes the
// `rows` rows above the `from->rowsDone` decoded so far into rows laid out as DecodeRleValues
// takes them (the band's top row at `values`), and moves `from` on. The bands together hold
// exactly the values that DecodeRleValues gives the whole picture. FALSE, with nothing written
// and `from` as it was, where DecodeRleValues would be, for a null `from`, for `rows` below 1 or
// past the picture's top, and for a position that no call left (one outside the stream or the
// picture).
BOOL WINAPI DecodeRleBand(DWORD compression, const BYTE FAR* stream, DWORD size, int width, int height,
                          RLEBANDPOSITION FAR* from, int rows, BYTE FAR* values, DWORD rowBytes);

// Encodes `height` rows of `width` pixel values (each below 256, or 16 for BI_RLE4), the top row
// at `values` and each row `rowStep` bytes after the one above (negative for rows stored bottom
// row first, as a DIB's are), as GetDIBits' run-length capture encodes a bitmap's values: the rows
// bottom-up, each with its end of line, then the end of bitmap. Returns the bytes written to
// `out`, or 0 when the code needs more than `room` bytes (nothing is written past them), and for
// another compression, a null pointer, a width or height outside 1 .. 32767, or rows that
// overlap (a step shorter than the width). No code takes more than RleRoom(width, height) bytes.
DWORD WINAPI EncodeRleValues(DWORD compression, const BYTE FAR* values, LONG rowStep, int width, int height,
                             BYTE FAR* out, DWORD room);

// The most bytes EncodeRleValues writes: two a pixel, two for each end of line and two for the
// end of bitmap (no code spends more than two bytes on a pixel).
constexpr std::uint64_t RleRoom(int width, int height) {
    return (2 * static_cast<std::uint64_t>(width) + 2) * static_cast<std::uint64_t>(height) + 2;
}
