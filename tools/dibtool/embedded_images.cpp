// The JPEG and PNG images that BI_JPEG and BI_PNG bitmaps hold, decoded with libjpeg and libpng.
//
// libjpeg reports errors with longjmp: the functions that call it hold nothing but plain structs,
// and the C++ objects (the DIB, the messages) live in their callers.
#include "embedded_images.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "codec_libraries.h"
#include "jpeg_calls.h"
#include "memory_reservation.h"
#include "tool_error.h"
#include "variant_dib.h"

namespace dibtool {
namespace {

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool lenient;
};

void StopOnError(j_common_ptr jpeg) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    jpeg->err->format_message(jpeg, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (extraneous bytes, a premature end) are taken as errors, the image not being what its
// stream says, unless the reading is lenient: then libjpeg decodes what there is.
void StopOnWarning(j_common_ptr jpeg, int level) {
    if (level < 0 && !reinterpret_cast<JpegErrors*>(jpeg->err)->lenient) StopOnError(jpeg);
}

struct JpegDecoder {
    jpeg_decompress_struct jpeg;
    JpegErrors errors;
    bool created;
};

// libjpeg's working memory for one image, past which it fails rather than allocates.
constexpr long kJpegWorkingMemory = 256L << 20;

// Reads the header and sets the output to blue, green, red bytes; false with the message set.
bool StartJpeg(JpegDecoder& decoder, const std::uint8_t* data, std::size_t size) {
    decoder.jpeg.err = Jpeg().jpeg_std_error(&decoder.errors.manager);
    decoder.errors.manager.error_exit = StopOnError;
    decoder.errors.manager.emit_message = StopOnWarning;
    if (setjmp(decoder.errors.jump) != 0) return false;
    Jpeg().jpeg_CreateDecompress(&decoder.jpeg, JPEG_LIB_VERSION, sizeof decoder.jpeg);
    decoder.created = true;
    decoder.jpeg.mem->max_memory_to_use = kJpegWorkingMemory;
    Jpeg().jpeg_mem_src(&decoder.jpeg, data, static_cast<unsigned long>(size));
    Jpeg().jpeg_read_header(&decoder.jpeg, TRUE);
    if (decoder.jpeg.jpeg_color_space == JCS_CMYK || decoder.jpeg.jpeg_color_space == JCS_YCCK) {
        std::snprintf(decoder.errors.message, sizeof decoder.errors.message, "CMYK images are not supported");
        return false;
    }
    decoder.jpeg.out_color_space = JCS_EXT_BGR;
    Jpeg().jpeg_calc_output_dimensions(&decoder.jpeg);
    return true;
}

// Decodes the rows into `bits`, the bottom row first; false with the message set.
bool ReadJpegRows(JpegDecoder& decoder, std::uint8_t* bits, std::size_t stride) {
    if (setjmp(decoder.errors.jump) != 0) return false;
    Jpeg().jpeg_start_decompress(&decoder.jpeg);
    const JDIMENSION height = decoder.jpeg.output_height;
    while (decoder.jpeg.output_scanline < height) {
        JSAMPROW row = bits + (height - 1 - decoder.jpeg.output_scanline) * stride;
        Jpeg().jpeg_read_scanlines(&decoder.jpeg, &row, 1);
    }
    Jpeg().jpeg_finish_decompress(&decoder.jpeg);
    return true;
}

// Destroys the decoder whatever way its caller leaves.
class JpegCleanup {
public:
    explicit JpegCleanup(JpegDecoder& decoder) : decoder_(decoder) {}
    ~JpegCleanup() {
        if (decoder_.created) Jpeg().jpeg_destroy_decompress(&decoder_.jpeg);
    }
    JpegCleanup(const JpegCleanup&) = delete;
    JpegCleanup& operator=(const JpegCleanup&) = delete;

private:
    JpegDecoder& decoder_;
};

// ---- PNG ----

class PngCleanup {
public:
    explicit PngCleanup(png_image& image) : image_(image) {}
    ~PngCleanup() { Png().png_image_free(&image_); }
    PngCleanup(const PngCleanup&) = delete;
    PngCleanup& operator=(const PngCleanup&) = delete;

private:
    png_image& image_;
};

}  // namespace

OwnedDib DibFromEmbeddedJpeg(std::span<const std::uint8_t> jpeg, const std::string& name, bool lenient) {
    JpegDecoder decoder{};
    decoder.errors.lenient = lenient;
    const JpegCleanup cleanup(decoder);
    if (!StartJpeg(decoder, jpeg.data(), jpeg.size())) {
        throw InputError(name, std::string("holds a JPEG image that cannot be read: ") + decoder.errors.message);
    }
    VariantDib dib(decoder.jpeg.output_width, decoder.jpeg.output_height, 24, 0, false, name);
    // A progressive image keeps every coefficient until its last scan: two bytes a sample.
    const std::size_t coefficients = decoder.jpeg.progressive_mode
                                         ? std::size_t{2} * decoder.jpeg.output_width * decoder.jpeg.output_height *
                                               static_cast<std::size_t>(decoder.jpeg.num_components)
                                         : 0;
    const MemoryReservation working(coefficients, name, "to decode its progressive JPEG image");
    if (!ReadJpegRows(decoder, dib.Bits(), dib.Stride())) {
        throw InputError(name, std::string("holds a JPEG image that cannot be read: ") + decoder.errors.message);
    }
    return dib.Finish();
}

OwnedDib DibFromEmbeddedPng(std::span<const std::uint8_t> png, const std::string& name) {
    const PngCalls& calls = Png();  // before the clean-up, which needs libpng
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const PngCleanup cleanup(image);
    if (!calls.png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        throw InputError(name, std::string("holds a PNG image that cannot be read: ") + image.message);
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    VariantDib dib(image.width, image.height, alpha ? 32 : 24, 0, alpha, name);
    // A negative stride asks for the bottom row first, as a DIB holds its rows.
    if (!calls.png_image_finish_read(&image, nullptr, dib.Bits(), -static_cast<png_int_32>(dib.Stride()), nullptr)) {
        throw InputError(name, std::string("holds a PNG image that cannot be read: ") + image.message);
    }
    return dib.Finish();
}

}  // namespace dibtool
