// PNG files: decoded pixels written in their smallest lossless form (png_writer.cpp), and PNG
// input read into a DIB through libpng (png_files.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "alpha.h"
#include "dib_io.h"
#include "input_file.h"
#include "output_file.h"

namespace dibtool {

// The bytes IsPng looks at.
inline constexpr std::size_t kPngSignatureBytes = 8;
bool IsPng(const Bytes& bytes);

// How a PNG is written: the compression level (0 to 9, on zlib's scale), the resolution for
// pHYs (none when 0), and whether the level is the default rather than one asked for (true
// colour with alpha is then compressed by zlib, which makes it smaller).
inline constexpr int kDefaultPngLevel = 6;
struct PngSettings {
    int level = kDefaultPngLevel;
    LONG x_pels_per_meter = 0;
    LONG y_pels_per_meter = 0;
    bool level_is_default = true;
};

// The bitmap's pixels, read back at 24 bits, with `alpha` (none when it is opaque), as a PNG of
// the smallest lossless form that holds them (PngFormFinder); `source` names the input in
// messages. Throws InputError when it cannot be written whole.
void WritePng(OutputFile& output, HBITMAP bitmap, const AlphaPlane& alpha, const PngSettings& settings,
              const std::string& source);

// Where DibFromPng can put the rows of a picture it reads as a 24-bit DIB, non-interlaced, as they
// are decoded, rather than into a block of the whole picture. Called from inside libpng: nothing
// may throw; a failure is kept, and rethrown by ThrowFailure once libpng is done.
class PngRowSink {
public:
    virtual ~PngRowSink() = default;
    // Whether to take the rows of the DIB `header` describes; when it is taken but Failed, the
    // reading stops.
    virtual bool Take(const BITMAPINFOHEADER& header) noexcept = 0;
    // Where row `y`, counted from the top, goes: its pixels as the DIB stores them.
    virtual BYTE* Row(std::uint32_t y) noexcept = 0;
    // Row `y` is in place; false (and Failed) when the sink could not take it on.
    virtual bool Written(std::uint32_t y) noexcept = 0;
    virtual bool Failed() const noexcept = 0;
    virtual void ThrowFailure() = 0;
};

// As above, the opaque pixels `rows` reads (twice), without a bitmap between.
void WritePng(OutputFile& output, PixelSize size, const RowReader& rows, const PngSettings& settings,
              const std::string& source);

// A picture of 8-bit indices: its rows, top row first, and each index's colour (blue | green << 8
// | red << 16).
struct IndexedRows {
    PixelSize size;
    std::array<std::uint32_t, 256> colours{};
    // Hands each row of `size.width` indices to its visitor, top row first, and stops when the
    // visitor returns false. May be called more than once.
    std::function<void(const std::function<bool(const std::uint8_t*)>&)> rows;
};
// As WritePng, for the pixels of indexed rows, without a bitmap between: the same file.
void WritePng(OutputFile& output, const IndexedRows& picture, const PngSettings& settings, const std::string& source);

// A PNG file as a DIB: palette images keep their palette (1, 4 or 8 bits; 2-bit ones become
// 4-bit), grey ones get a grey colour table, RGB ones are 24-bit; alpha is dropped and 16-bit
// samples keep their high byte. Pixels that name entries past the end of the palette are black,
// through an entry added to the colour table, with a note. A file cut short is refused unless
// `lenient`: then it gives the pixels read (the others zero) and a note. Throws InputError naming
// `name` for a damaged, cut-short or oversized PNG. The input is read from its start as libpng
// takes it; a stream no further than its IHDR's image and a bounded allowance for the other
// chunks, and refused when it goes on past them. With a `sink` that takes the rows, they go there
// and no block is made: the result is empty.
OwnedDib DibFromPng(Input& input, const std::string& name, bool lenient, PngRowSink* sink = nullptr);

}  // namespace dibtool
