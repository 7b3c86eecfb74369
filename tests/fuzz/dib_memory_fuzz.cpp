// Fuzz target: an input as a DIB memory image, through the bounded header reader and as a
// resource through DibFromResource, and what that gives through DibMakePalette and DibToBitmap.
#include "dib/dib.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::LeakCheck leaks;
    fuzz::DiscardBlock(DibReadHeaderFromMemory(data, static_cast<DWORD>(size)));
    const fuzz::ResourceModule module({data, size});
    const PackedDib dib = DibFromResource(module.Instance(), MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_BITMAP));
    if (dib == 0) return 0;
    // Odd inputs take the DIB's palette and read its colour table as palette indices.
    const HPALETTE palette = size % 2 == 1 ? fuzz::PaletteOfDib(dib) : HPALETTE{0};
    fuzz::DiscardBitmap(DibToBitmap(dib, palette, palette != 0 ? DIB_PAL_COLORS : DIB_RGB_COLORS));
    fuzz::DiscardObject(palette);
    fuzz::DiscardBlock(dib);
    return 0;
}
