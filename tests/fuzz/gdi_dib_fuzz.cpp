// Fuzz target: CreateDIBitmap and StretchDIBits on the header, colour table and bits of an input,
// with the usage, rectangles and raster operation taken from header fields the GDI ignores.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

// Bitmaps up to this size are read back; larger ones would only make the runs slow.
constexpr long kReadBackPixels = 1L << 18;

// A bitmap made from a DIB of up to 256 colours holds the values until they are read: an 8-bit
// capture reads the values, and reading a pixel needs the colours, so both decoders run.
void ReadBack(HBITMAP bitmap) {
    BITMAP description{};
    if (bitmap == 0 || GetObject(bitmap, sizeof description, &description) != sizeof description) return;
    if (long{description.bmWidth} * description.bmHeight > kReadBackPixels) return;
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    std::memcpy(info.data(), &header, sizeof header);
    const std::size_t stride = (static_cast<std::size_t>(description.bmWidth) + 3) / 4 * 4;
    std::vector<BYTE> bits(stride * static_cast<std::size_t>(description.bmHeight));
    const HDC dc = CreateCompatibleDC(0);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(description.bmHeight), bits.data(),
              reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    DeleteDC(dc);
    platform::testing::BitmapPixel(bitmap, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzz::DibArguments> dib = fuzz::DibArgumentsFrom({data, size});
    if (!dib) return 0;
    const fuzz::LeakCheck leaks;
    const fuzz::DrawParameters draw = fuzz::DrawParametersOf(*dib->Header());
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = CreateDIBitmap(screen, dib->Header(), CBM_INIT, dib->bits.data(), dib->Info(), draw.usage);
    ReadBack(bitmap);
    fuzz::DiscardBitmap(bitmap);
    ReleaseDC(0, screen);
    const fuzz::DrawTarget target(24, 24);
    StretchDIBits(target.Dc(), draw.x, draw.y, draw.width, draw.height, draw.xSource, draw.ySource, draw.widthSource,
                  draw.heightSource, dib->bits.data(), dib->Info(), draw.usage, draw.rop);
    return 0;
}
