// Fuzz target: CreateDIBitmap and StretchDIBits on the header, colour table and bits of an input,
// with the usage, rectangles and raster operation taken from header fields the GDI ignores.
#include "fuzz_support.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzz::DibArguments> dib = fuzz::DibArgumentsFrom({data, size});
    if (!dib) return 0;
    const fuzz::LeakCheck leaks;
    const fuzz::DrawParameters draw = fuzz::DrawParametersOf(*dib->Header());
    const HDC screen = GetDC(0);
    fuzz::DiscardBitmap(CreateDIBitmap(screen, dib->Header(), CBM_INIT, dib->bits.data(), dib->Info(), draw.usage));
    ReleaseDC(0, screen);
    const fuzz::DrawTarget target(24, 24);
    StretchDIBits(target.Dc(), draw.x, draw.y, draw.width, draw.height, draw.xSource, draw.ySource, draw.widthSource,
                  draw.heightSource, dib->bits.data(), dib->Info(), draw.usage, draw.rop);
    return 0;
}
