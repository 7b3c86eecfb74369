// Fuzz target: an input as a BMP file, through DibReadHeaderFromFile and DibFromFile on an open
// handle and by name; what they give through DibToBitmap, and through DibToFile and back.
#include <cstdlib>

#include "dib/dib.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::LeakCheck leaks;
    const fuzz::MemoryFile input({data, size});
    OFSTRUCT info;
    const HFILE file = OpenFile(input.Path(), &info, OF_READ);
    if (file == HFILE_ERROR) std::abort();
    fuzz::DiscardBlock(DibReadHeaderFromFile(file));
    if (_llseek(file, 0, SEEK_FROM_START) != 0) std::abort();
    const PackedDib dib = DibFromFile(DibFileFromHandle(file));
    _lclose(file);
    fuzz::DiscardBitmap(DibToBitmap(dib, 0, DIB_RGB_COLORS));
    if (dib != 0) fuzz::CheckFileRoundTrip(dib);
    fuzz::DiscardBlock(dib);
    fuzz::DiscardBlock(DibFromFile(input.Path()));
    return 0;
}
