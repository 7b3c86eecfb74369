// The image codecs' libraries, opened when a format first needs them, and their tables of calls.
#include "codec_libraries.h"

#include <dlfcn.h>

#include <string>

#include "jpeg_calls.h"
#include "tool_error.h"

// The sonames, from the library files this build linked against (tools/dibtool/CMakeLists.txt).
#ifndef DIBTOOL_PNG_SONAME
#error "DIBTOOL_PNG_SONAME names libpng's soname"
#endif
#ifndef DIBTOOL_JPEG_SONAME
#error "DIBTOOL_JPEG_SONAME names libjpeg's soname"
#endif
#ifndef DIBTOOL_DEFLATE_SONAME
#error "DIBTOOL_DEFLATE_SONAME names libdeflate's soname"
#endif
#ifndef DIBTOOL_ZLIB_SONAME
#error "DIBTOOL_ZLIB_SONAME names zlib's soname"
#endif

namespace dibtool {

// By the fixed soname alone: the loader looks where it looks for a linked library. The library
// stays for the rest of the run, as a linked one would; its calls bind as they are made.
CodecLibrary::CodecLibrary(const char* soname, const char* neededFor)
    : soname_(soname), neededFor_(neededFor), handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {
    if (handle_ != nullptr) return;
    // dlerror's text is the loader's own, kept for each thread.
    const std::string reason = dlerror();  // NOLINT(concurrency-mt-unsafe)
    throw ToolError(kExitBadInput,
                    std::string("cannot load ") + soname_ + ", which " + neededFor_ + " needs: " + reason);
}

void* CodecLibrary::Symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        throw ToolError(kExitBadInput, std::string(soname_) + " has no " + name + ", which " + neededFor_ + " needs");
    }
    return address;
}

namespace {

// Each call bound under its own name. `name` is a member's and a function's name, which no
// parentheses can enclose.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define DIBTOOL_BIND(library, calls, name) library.Bind(calls.name, #name)

PngCalls LoadPng() {
    const CodecLibrary library(DIBTOOL_PNG_SONAME, "reading PNG images");
    PngCalls calls{};
    DIBTOOL_BIND(library, calls, png_create_read_struct);
    DIBTOOL_BIND(library, calls, png_create_info_struct);
    DIBTOOL_BIND(library, calls, png_destroy_read_struct);
    DIBTOOL_BIND(library, calls, png_set_longjmp_fn);
    DIBTOOL_BIND(library, calls, png_longjmp);
    DIBTOOL_BIND(library, calls, png_error);
    DIBTOOL_BIND(library, calls, png_get_error_ptr);
    DIBTOOL_BIND(library, calls, png_set_progressive_read_fn);
    DIBTOOL_BIND(library, calls, png_get_progressive_ptr);
    DIBTOOL_BIND(library, calls, png_process_data);
    DIBTOOL_BIND(library, calls, png_progressive_combine_row);
    DIBTOOL_BIND(library, calls, png_start_read_image);
    DIBTOOL_BIND(library, calls, png_get_image_width);
    DIBTOOL_BIND(library, calls, png_get_image_height);
    DIBTOOL_BIND(library, calls, png_get_channels);
    DIBTOOL_BIND(library, calls, png_get_bit_depth);
    DIBTOOL_BIND(library, calls, png_get_valid);
    DIBTOOL_BIND(library, calls, png_get_PLTE);
    DIBTOOL_BIND(library, calls, png_get_IHDR);
    DIBTOOL_BIND(library, calls, png_get_pHYs);
    DIBTOOL_BIND(library, calls, png_set_strip_16);
    DIBTOOL_BIND(library, calls, png_set_expand);
    DIBTOOL_BIND(library, calls, png_set_gray_to_rgb);
    DIBTOOL_BIND(library, calls, png_set_bgr);
    DIBTOOL_BIND(library, calls, png_set_packing);
    DIBTOOL_BIND(library, calls, png_set_interlace_handling);
    DIBTOOL_BIND(library, calls, png_image_begin_read_from_memory);
    DIBTOOL_BIND(library, calls, png_image_finish_read);
    DIBTOOL_BIND(library, calls, png_image_free);
    return calls;
}

JpegCalls LoadJpeg() {
    const CodecLibrary library(DIBTOOL_JPEG_SONAME, "reading JPEG images");
    JpegCalls calls{};
    DIBTOOL_BIND(library, calls, jpeg_std_error);
    DIBTOOL_BIND(library, calls, jpeg_CreateDecompress);
    DIBTOOL_BIND(library, calls, jpeg_destroy_decompress);
    DIBTOOL_BIND(library, calls, jpeg_mem_src);
    DIBTOOL_BIND(library, calls, jpeg_read_header);
    DIBTOOL_BIND(library, calls, jpeg_calc_output_dimensions);
    DIBTOOL_BIND(library, calls, jpeg_start_decompress);
    DIBTOOL_BIND(library, calls, jpeg_read_scanlines);
    DIBTOOL_BIND(library, calls, jpeg_finish_decompress);
    return calls;
}

DeflateCalls LoadDeflate() {
    const CodecLibrary library(DIBTOOL_DEFLATE_SONAME, "writing PNG images");
    DeflateCalls calls{};
    DIBTOOL_BIND(library, calls, libdeflate_alloc_compressor);
    DIBTOOL_BIND(library, calls, libdeflate_free_compressor);
    DIBTOOL_BIND(library, calls, libdeflate_zlib_compress_bound);
    DIBTOOL_BIND(library, calls, libdeflate_zlib_compress);
    DIBTOOL_BIND(library, calls, libdeflate_crc32);
    DIBTOOL_BIND(library, calls, libdeflate_alloc_decompressor);
    DIBTOOL_BIND(library, calls, libdeflate_free_decompressor);
    DIBTOOL_BIND(library, calls, libdeflate_zlib_decompress_ex);
    return calls;
}

ZlibCalls LoadZlib() {
    const CodecLibrary library(DIBTOOL_ZLIB_SONAME, "writing PNG images with alpha");
    ZlibCalls calls{};
    DIBTOOL_BIND(library, calls, deflateInit2_);
    DIBTOOL_BIND(library, calls, deflateTune);
    DIBTOOL_BIND(library, calls, deflateBound);
    DIBTOOL_BIND(library, calls, deflate);
    DIBTOOL_BIND(library, calls, deflateEnd);
    return calls;
}

#undef DIBTOOL_BIND

}  // namespace

// A function's static is made once whichever thread comes first; one whose making threw is made
// again by the next call.
const PngCalls& Png() {
    static const PngCalls calls = LoadPng();
    return calls;
}

const JpegCalls& Jpeg() {
    static const JpegCalls calls = LoadJpeg();
    return calls;
}

const DeflateCalls& Deflate() {
    static const DeflateCalls calls = LoadDeflate();
    return calls;
}

const ZlibCalls& Zlib() {
    static const ZlibCalls calls = LoadZlib();
    return calls;
}

}  // namespace dibtool
