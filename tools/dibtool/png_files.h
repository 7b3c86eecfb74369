// PNG files: decoded pixels written in their smallest lossless form (png_writer.cpp), and PNG
// input read into a DIB through libpng (png_files.cpp).
#pragma once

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

// A PNG file as a DIB: palette images keep their palette (1, 4 or 8 bits; 2-bit ones become
// 4-bit), grey ones get a grey colour table, RGB ones are 24-bit; alpha is dropped and 16-bit
// samples keep their high byte. Pixels that name entries past the end of the palette are black,
// through an entry added to the colour table, with a note. A file cut short is refused unless
// `lenient`: then it gives the pixels read (the others zero) and a note. Throws InputError naming
// `name` for a damaged, cut-short or oversized PNG. The input is read from its start as libpng
// takes it; a stream no further than its IHDR's image and a bounded allowance for the other
// chunks, and refused when it goes on past them.
OwnedDib DibFromPng(Input& input, const std::string& name, bool lenient);

}  // namespace dibtool
