// Helper of the dibtool benchmark: writes its deterministic 8-bit and 24-bit photo-like inputs,
// and measures how large a greedy run-length encoder makes a file's pixels, the yardstick for
// dibtool's RLE8.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dib/dib.h"

namespace {

// The inputs are square: 4096 pixels a side unless the command line names another size.
constexpr int kDefaultSide = 4096;

// 0 .. 255 across a colour ramp, so every index is a colour of its own.
void FillColourTable(RGBQUAD* table) {
    for (int i = 0; i < 256; ++i) {
        table[i] = RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>((i * 3) & 0xFF), static_cast<BYTE>(i), 0};
    }
}

// Tiles of five kinds in turn, an eighth of the side each (512 pixels at 4096): flat, a
// horizontal gradient (runs of 16), a vertical gradient, full noise, and low noise over a base
// colour (runs of 1 to a few).
BYTE PixelAt(int x, int y, int tile, std::uint32_t& noise) {
    noise = noise * 1664525u + 1013904223u;
    const int kind = (x / tile + 3 * (y / tile)) % 5;
    switch (kind) {
        case 0: return static_cast<BYTE>(17 * (x / tile + y / tile));
        case 1: return static_cast<BYTE>((x % tile) / 16 * 8);
        case 2: return static_cast<BYTE>((y % tile) * 256 / tile);
        case 3: return static_cast<BYTE>(noise >> 24);
        default: return static_cast<BYTE>(100 + ((noise >> 24) < 64 ? (noise >> 20) % 4 : 0));
    }
}

int MakeInput(const char* file, int side) {
    const PackedDib dib = DibCreateBlank(8, static_cast<std::int16_t>(side), static_cast<std::int16_t>(side));
    if (dib == 0) return 1;
    auto* block = static_cast<BYTE*>(GlobalLock(dib));
    FillColourTable(reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER)));
    BYTE* bits = block + sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);
    std::uint32_t noise = 1;
    const int tile = std::max(1, side / 8);
    const std::size_t stride = (static_cast<std::size_t>(side) + 3) & ~std::size_t{3};
    for (int y = 0; y < side; ++y) {
        BYTE* row = bits + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < side; ++x) row[x] = PixelAt(x, y, tile, noise);
    }
    GlobalUnlock(dib);
    const BOOL written = DibToFile(file, dib);
    GlobalFree(dib);
    return written ? 0 : 1;
}

// A photo-like 24-bit picture: smooth gradients of light across the frame, soft-edged discs of
// other colours over them, and a little sensor noise on every pixel, so that no two neighbours
// need be equal and the colours are many more than 256.
void PhotoPixel(int x, int y, int side, std::uint32_t& noise, BYTE* bgr) {
    noise = noise * 1664525u + 1013904223u;
    const double fx = x / static_cast<double>(side);
    const double fy = y / static_cast<double>(side);
    double red = 60 + 150 * fy + 30 * std::sin(9 * fx);
    double green = 90 + 100 * fx * (1 - fy) + 20 * std::cos(7 * fy);
    double blue = 200 - 140 * fy + 25 * std::sin(5 * (fx + fy));
    for (int disc = 0; disc < 6; ++disc) {
        const double cx = 0.15 + 0.14 * disc;
        const double cy = 0.3 + 0.4 * ((disc * 37) % 10) / 10.0;
        const double d = std::hypot(fx - cx, fy - cy) / 0.09;
        const double weight = d < 1 ? 1 : d < 1.2 ? (1.2 - d) * 5 : 0;
        red += weight * (40 * disc - red) * 0.8;
        green += weight * (220 - 30 * disc - green) * 0.8;
        blue += weight * (120 - blue) * 0.8;
    }
    const double grain = static_cast<int>(noise >> 28) - 8;  // -8 .. 7
    const double channels[3] = {blue + grain, green + grain, red + grain};
    for (int i = 0; i < 3; ++i) bgr[i] = static_cast<BYTE>(std::clamp(channels[i], 0.0, 255.0));
}

int MakePhoto(const char* file, int side) {
    const PackedDib dib = DibCreateBlank(24, static_cast<std::int16_t>(side), static_cast<std::int16_t>(side));
    if (dib == 0) return 1;
    auto* block = static_cast<BYTE*>(GlobalLock(dib));
    BYTE* bits = block + sizeof(BITMAPINFOHEADER);
    const std::size_t stride = (static_cast<std::size_t>(side) * 3 + 3) & ~std::size_t{3};
    std::uint32_t noise = 1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            PhotoPixel(x, y, side, noise,
                       bits + static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x));
    }
    GlobalUnlock(dib);
    const BOOL written = DibToFile(file, dib);
    GlobalFree(dib);
    return written ? 0 : 1;
}

// Bytes of one row as the greedy encoder writes it: an encoded run wherever at least 3 equal
// pixels follow, else an absolute run (3 or more pixels, padded to a word) up to the next such
// run; shorter leftovers become encoded runs of 1 or 2. The end-of-line code follows.
std::size_t GreedyRowBytes(const BYTE* row, std::size_t width) {
    std::size_t bytes = 0;
    std::size_t x = 0;
    auto runAt = [&](std::size_t at) {
        std::size_t n = 1;
        while (at + n < width && n < 255 && row[at + n] == row[at]) ++n;
        return n;
    };
    while (x < width) {
        if (runAt(x) >= 3) {
            x += runAt(x);
            bytes += 2;
            continue;
        }
        std::size_t literal = 0;
        while (x + literal < width && literal < 255 && runAt(x + literal) < 3) ++literal;
        if (literal >= 3) {
            bytes += 2 + literal + (literal & 1);
        } else {
            bytes += 2 * literal;  // one encoded run per pixel of a leftover of 1 or 2
        }
        x += literal;
    }
    return bytes + 2;
}

int GreedySize(const char* file) {
    const PackedDib dib = DibFromFile(file);
    if (dib == 0) return 1;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    int result = 1;
    if (header->biBitCount == 8 && header->biCompression == BI_RGB) {
        const auto width = static_cast<std::size_t>(header->biWidth);
        const std::size_t stride = (width + 3) & ~std::size_t{3};
        const BYTE* bits = reinterpret_cast<const BYTE*>(header) + header->biSize + 4 * header->biClrUsed;
        std::size_t total = 2;  // the end-of-bitmap code
        for (LONG y = 0; y < header->biHeight; ++y) {
            total += GreedyRowBytes(bits + static_cast<std::size_t>(y) * stride, width);
        }
        std::printf("%zu\n", total);
        result = 0;
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc == 4 ? std::atoi(argv[3]) : kDefaultSide;
    const bool sized = (argc == 3 || argc == 4) && side >= 1 && side <= 16384;
    if (sized && std::strcmp(argv[1], "make") == 0) return MakeInput(argv[2], side);
    if (sized && std::strcmp(argv[1], "make-photo") == 0) return MakePhoto(argv[2], side);
    if (argc == 3 && std::strcmp(argv[1], "greedy-rle8") == 0) return GreedySize(argv[2]);
    std::fprintf(stderr,
                 "usage: dibtool_bench_input make OUT.bmp [SIDE] | make-photo OUT.bmp [SIDE] | greedy-rle8 IN.bmp\n");
    return 2;
}
