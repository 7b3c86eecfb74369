// Fuzz target: a bitmap of arbitrary pixels captured by GetDIBits as BI_RLE8 or BI_RLE4 must
// decode through CreateDIBitmap to the same pixels. Byte 0 picks RLE4 when odd, bytes 1 and 2
// give the width and height (1 to 64), the rest are the pixel values, bottom row first.
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const fuzz::LeakCheck leaks;
    const DWORD compression = (data[0] & 1u) != 0 ? BI_RLE4 : BI_RLE8;
    const fuzz::IndexedImage image = fuzz::IndexedImageOf(compression == BI_RLE4 ? 16 : 256, data[1] % 64 + 1,
                                                          data[2] % 64 + 1, {data + 3, size - 3});
    const fuzz::RleRoundTrip trip = fuzz::CaptureAndDecode(image, compression);
    const bool same = trip.captured != 0 && trip.decoded != 0 && fuzz::SamePixels(trip.captured, trip.decoded);
    fuzz::DiscardBitmap(trip.captured);
    fuzz::DiscardBitmap(trip.decoded);
    if (!same) std::abort();
    return 0;
}
