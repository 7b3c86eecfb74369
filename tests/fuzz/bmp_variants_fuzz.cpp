// Fuzz target: an input as a BMP file of a kind dibtool converts as it reads it (2 and 64 bits,
// Huffman 1D, RLE24, embedded JPEG and PNG, short OS/2 2.x headers), strictly and leniently, and
// the DIB it gives through DibToBitmap.
#include <span>

#include "bmp_variants.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::LeakCheck leaks;
    const std::span<const std::uint8_t> file(data, size);
    if (!dibtool::IsBmpVariant(file)) return 0;
    for (const bool lenient : {false, true}) {
        try {
            const dibtool::OwnedDib dib = dibtool::DibFromBmpVariant(file, "input", lenient);
            fuzz::DiscardBitmap(DibToBitmap(dib.Handle(), 0, DIB_RGB_COLORS));
        } catch (const dibtool::ToolError&) {
            // A refusal with a message is a result like any other.
        }
    }
    return 0;
}
