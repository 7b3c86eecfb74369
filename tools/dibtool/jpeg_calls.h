// libjpeg's table of calls (codec_libraries.h), apart from the others: jpeglib.h defines TRUE and
// FALSE as macros, so it comes after the platform's headers.
#pragma once

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace dibtool {

// libjpeg's functions that dibtool calls (jpeg_create_decompress is a macro over
// jpeg_CreateDecompress).
struct JpegCalls {
    decltype(&::jpeg_std_error) jpeg_std_error;
    decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress;
    decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress;
    decltype(&::jpeg_mem_src) jpeg_mem_src;
    decltype(&::jpeg_read_header) jpeg_read_header;
    decltype(&::jpeg_calc_output_dimensions) jpeg_calc_output_dimensions;
    decltype(&::jpeg_start_decompress) jpeg_start_decompress;
    decltype(&::jpeg_read_scanlines) jpeg_read_scanlines;
    decltype(&::jpeg_finish_decompress) jpeg_finish_decompress;
};

// libjpeg's table, opened as Png() opens libpng's.
const JpegCalls& Jpeg();

}  // namespace dibtool
