// The image codecs' libraries (libpng, libjpeg, libdeflate, zlib), opened by their sonames the first time
// a command reads or writes their formats, so that a run that only reads and writes BMP and netpbm
// files maps and relocates none of them: the calls each format makes go through a table of the
// library's own functions, typed by its header.
#pragma once

// zlib's input pointers are const.
#define ZLIB_CONST
#include <zlib.h>

#include <libdeflate.h>
#include <png.h>

namespace dibtool {

// libpng's functions that dibtool calls.
struct PngCalls {
    decltype(&::png_create_read_struct) png_create_read_struct;
    decltype(&::png_create_info_struct) png_create_info_struct;
    decltype(&::png_destroy_read_struct) png_destroy_read_struct;
    decltype(&::png_set_longjmp_fn) png_set_longjmp_fn;
    decltype(&::png_longjmp) png_longjmp;
    decltype(&::png_error) png_error;
    decltype(&::png_get_error_ptr) png_get_error_ptr;
    decltype(&::png_set_progressive_read_fn) png_set_progressive_read_fn;
    decltype(&::png_get_progressive_ptr) png_get_progressive_ptr;
    decltype(&::png_process_data) png_process_data;
    decltype(&::png_progressive_combine_row) png_progressive_combine_row;
    decltype(&::png_start_read_image) png_start_read_image;
    decltype(&::png_get_image_width) png_get_image_width;
    decltype(&::png_get_image_height) png_get_image_height;
    decltype(&::png_get_channels) png_get_channels;
    decltype(&::png_get_bit_depth) png_get_bit_depth;
    decltype(&::png_get_valid) png_get_valid;
    decltype(&::png_get_PLTE) png_get_PLTE;
    decltype(&::png_get_IHDR) png_get_IHDR;
    decltype(&::png_get_pHYs) png_get_pHYs;
    decltype(&::png_set_strip_16) png_set_strip_16;
    decltype(&::png_set_expand) png_set_expand;
    decltype(&::png_set_gray_to_rgb) png_set_gray_to_rgb;
    decltype(&::png_set_bgr) png_set_bgr;
    decltype(&::png_set_packing) png_set_packing;
    decltype(&::png_set_interlace_handling) png_set_interlace_handling;
    decltype(&::png_image_begin_read_from_memory) png_image_begin_read_from_memory;
    decltype(&::png_image_finish_read) png_image_finish_read;
    decltype(&::png_image_free) png_image_free;
};

// libdeflate's functions that dibtool calls.
struct DeflateCalls {
    decltype(&::libdeflate_alloc_compressor) libdeflate_alloc_compressor;
    decltype(&::libdeflate_free_compressor) libdeflate_free_compressor;
    decltype(&::libdeflate_zlib_compress_bound) libdeflate_zlib_compress_bound;
    decltype(&::libdeflate_zlib_compress) libdeflate_zlib_compress;
    decltype(&::libdeflate_crc32) libdeflate_crc32;
    decltype(&::libdeflate_alloc_decompressor) libdeflate_alloc_decompressor;
    decltype(&::libdeflate_free_decompressor) libdeflate_free_decompressor;
    decltype(&::libdeflate_zlib_decompress_ex) libdeflate_zlib_decompress_ex;
};

// zlib's functions that dibtool calls (deflateInit2 is a macro over deflateInit2_).
struct ZlibCalls {
    decltype(&::deflateInit2_) deflateInit2_;
    decltype(&::deflateTune) deflateTune;
    decltype(&::deflateBound) deflateBound;
    decltype(&::deflate) deflate;
    decltype(&::deflateEnd) deflateEnd;
};

// Each library's table, the library opened on the first call from any thread and kept to the
// end of the process. Without the library (or a function of it) a ToolError (exit 1) names it
// and what it is needed for; the next call tries again.
// (libjpeg's is in jpeg_calls.h, apart: jpeglib.h defines TRUE and FALSE as macros.)
const PngCalls& Png();
const DeflateCalls& Deflate();
const ZlibCalls& Zlib();

// Opens `soname` as the dynamic loader finds it and looks up each name: what the tables are made
// with, and what the tests check a missing library against.
class CodecLibrary {
public:
    CodecLibrary(const char* soname, const char* neededFor);
    // The function `name`, as the type of `slot`, into `slot`.
    template <typename Function>
    void Bind(Function*& slot, const char* name) const {
        slot = reinterpret_cast<Function*>(Symbol(name));
    }

private:
    void* Symbol(const char* name) const;

    const char* soname_;
    const char* neededFor_;
    void* handle_;
};

}  // namespace dibtool
