// 8-bit RGB PNG files, not interlaced and without transparency, decoded whole: the most common
// kind, read here faster than libpng reads it.
#pragma once

#include "input_file.h"
#include "png_files.h"

namespace dibtool {

// Hands the rows of the PNG file `input` holds to `sink` as DibFromPng would: the image data
// inflated in one call by libdeflate, more than twice as fast as zlib's stream through libpng,
// and the rows unfiltered here. Only a file whose every chunk is sound and of a kind known here
// is read; for any other (or a stream, or without libdeflate) it returns false before the sink
// is offered anything, and libpng reads the file and says what it finds. True once the sink took
// the rows, even when it failed (its failure is for it to throw).
bool ReadRgbPng(Input& input, PngRowSink& sink);

}  // namespace dibtool
