// CreateDIBitmap (of 4, 8, 16, 24 and 32 bits, run-length encoded, bit fields and top-down rows)
// and StretchBlt side by side with SDL2's BMP loader, pixman's nearest scaling and a
// plain memcpy of the output size into fresh memory, on inputs made here; the run ends with the
// ratios of the medians. On a shared machine, run the repetitions interleaved on one processor:
//   taskset -c 3 gdi_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdi/surface.h"
#include "platform/platform.h"
#include "support/dib_rows.h"

#if ORX_BENCH_HAVE_SDL2
#include <SDL.h>
#endif
#if ORX_BENCH_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Inputs ------------------------------------------------------------------------------------

// A fixed pseudo-random sequence, so every run measures the same bytes.
class Random {
public:
    // Advances a linear congruential sequence that relies on unsigned wraparound modulo 2^32. The
    // low bits of such a state repeat after short periods, the lowest four after 16 steps, so
    // eight are shifted out and a 24-bit value remains. Without the shift, Below(16) would give a
    // visible pattern instead of noise.
    std::uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // The result lies in 0 to limit - 1, and a limit of zero would divide by zero.
    std::uint32_t Below(std::uint32_t limit) { return Next() % limit; }

private:
    std::uint32_t state_ = 0x2468ACE1u;
};

// Palette indices of a width x height picture, top row first, in tiles of four kinds: flat areas
// (long encoded runs), gradients (short runs), noise (absolute runs) and speckle (runs of 1 to 6).
// `levels` is 256 or 16.
Bytes MakeIndices(int width, int height, unsigned levels) {
    // Each call starts its own Random from the same seed and draws the tile kinds first, so two
    // pictures of equal size get the same tile layout whatever their levels.
    constexpr int kTile = 128;
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Random random;
    // Rounded up, so a last partial tile still has an entry: a width of 2728 gives (2728 + 127) /
    // 128 = 22 tiles, the last one 40 pixels wide.
    const int tilesAcross = (width + kTile - 1) / kTile;
    const int tilesDown = (height + kTile - 1) / kTile;
    std::vector<std::uint32_t> kinds(static_cast<std::size_t>(tilesAcross * tilesDown));
    for (std::uint32_t& kind : kinds) kind = random.Next();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int x = 0;
        while (x < width) {
            const std::uint32_t tile = kinds[static_cast<std::size_t>((y / kTile) * tilesAcross + x / kTile)];
            // Clipped to the picture as well as to the tile, and greater than x inside the loop,
            // so a speckle run neither leaves its tile nor has zero length.
            const int tileEnd = std::min(width, (x / kTile + 1) * kTile);
            // One draw serves two purposes: its value modulo levels is the base index and bits 12
            // and 13 choose the kind, so with 256 or 16 levels the two don't overlap.
            const auto base = static_cast<std::uint8_t>(tile % levels);
            switch ((tile >> 12) % 4) {
                case 0: row[x++] = base; break;
                case 1:
                    // The index rises by one every 8 pixels along x + y and wraps at levels: with
                    // base 250 of 256 levels, x + y = 64 gives 258 % 256 = 2.
                    row[x] = static_cast<std::uint8_t>((base + static_cast<unsigned>(x + y) / 8) % levels);
                    ++x;
                    break;
                case 2: row[x++] = static_cast<std::uint8_t>(random.Below(levels)); break;
                default: {
                    const auto value = static_cast<std::uint8_t>(random.Below(levels));
                    // The length is 1 to 6 pixels, cut at the end of the tile. Neighbouring runs
                    // may draw the same value and then merge into a longer one for the encoder.
                    const int end = std::min(tileEnd, x + 1 + static_cast<int>(random.Below(6)));
                    while (x < end) row[x++] = value;
                    break;
                }
            }
        }
    }
    return pixels;
}

// Returns 0x00RRGGBB; index 1 gives red 37, green 108 and blue 154, so 0x256C9A. The multipliers
// are odd, so each channel takes a different value for each of the 256 indices and no two palette
// entries are alike.
std::uint32_t PaletteColour(unsigned index) {
    return ((index * 37u) & 0xFFu) << 16 | ((index * 91u + 17u) & 0xFFu) << 8 | ((index * 53u + 101u) & 0xFFu);
}

// A minimal encoder: runs of three or more equal pixels are encoded, pixels between them go into
// absolute runs, and stretches of one or two pixels into short encoded runs. RLE4 packs two
// pixels a byte, so its runs are of equal pairs' halves.
void AppendRleRow(bool four, const std::uint8_t* pixels, int width, Bytes& out) {
    int x = 0;
    // Length of the run of equal pixels that starts at `at`, from 1 to 255 because the count has
    // to fit one byte. `at` must be below width.
    auto runAt = [&](int at) {
        int end = at + 1;
        while (end < width && end - at < 255 && pixels[end] == pixels[at]) ++end;
        return end - at;
    };
    while (x < width) {
        const int run = runAt(x);
        // The last one or two pixels of a row must take this branch too: after a zero byte, the
        // counts 1 and 2 don't mean pixels but end of bitmap and a position delta.
        if (run >= 3 || width - x < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            // An RLE4 run alternates between the two halves of its byte, so a run of one colour
            // repeats the index in both: index 7 becomes 0x77.
            out.push_back(four ? static_cast<std::uint8_t>(pixels[x] << 4 | pixels[x]) : pixels[x]);
            x += run;
            continue;
        }
        // Grows the absolute run until a run of three or more begins, the row ends or 255 pixels
        // are taken. Pairs of equal pixels stay inside it, as a separate run would save nothing.
        int end = x + 1;
        while (end < width && end - x < 255 && runAt(end) < 3) ++end;
        const int count = end - x;
        // A long run begins one or two pixels further on, which is too short for an absolute run.
        // Only the run at x is written here; if a second, different pixel remains, the next pass
        // of the loop writes it.
        if (count < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(four ? static_cast<std::uint8_t>(pixels[x] << 4 | pixels[x]) : pixels[x]);
            x += run;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(count));
        const std::size_t start = out.size();
        // The count in the stream is in pixels in both formats, while RLE4 stores two of them a
        // byte: 5 pixels take 3 bytes, with the low half of the last one zero.
        for (int i = 0; i < count; i += four ? 2 : 1) {
            if (!four) {
                out.push_back(pixels[x + i]);
            } else {
                const std::uint8_t low = i + 1 < count ? pixels[x + i + 1] : 0;
                out.push_back(static_cast<std::uint8_t>(pixels[x + i] << 4 | low));
            }
        }
        // Absolute data must fill whole 16-bit words. The parity is taken from `start`, the first
        // data byte, so it doesn't depend on what out held before.
        if (((out.size() - start) & 1u) != 0) out.push_back(0);
        x = end;
    }
    out.push_back(0);
    out.push_back(0);  // end of line
}

// Writes the low 16 bits of value in little-endian order, the byte order of BMP files. The bytes
// must exist already: nothing here grows the vector or checks the range.
void Put16(Bytes& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(Bytes& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value & 0xFFFFu);
    Put16(out, at + 2, value >> 16);
}

// A BMP file of the picture at 4, 8 or 24 bits, uncompressed or run-length encoded.
Bytes MakeBmp(const Bytes& indices, int width, int height, std::uint16_t bitCount, DWORD compression) {
    // 256 entries at 8 bits, 16 at 4 bits and none at 24 bits, where the pixels carry their own
    // colours.
    const std::uint32_t colours = bitCount <= 8 ? 1u << bitCount : 0u;
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
    Bytes bits;
    // Rows are stored from the last to the first, which goes with the positive height written to
    // the header below.
    for (int y = height - 1; y >= 0; --y) {  // bottom-up
        const std::uint8_t* row = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (compression != BI_RGB) {
            AppendRleRow(compression == BI_RLE4, row, width, bits);
            continue;
        }
        const std::size_t start = bits.size();
        // The new bytes are zero, which fills the padding at the end of the row and lets the 4-bit
        // branch OR its halves in. The pointer into the vector is taken after this line, since
        // growing it can move the data.
        bits.resize(start + stride);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = bits.data() + start;
            if (bitCount == 24) {
                const std::uint32_t colour = PaletteColour(row[x]);
                out[3 * x] = static_cast<std::uint8_t>(colour);
                out[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
            } else if (bitCount == 8) {
                out[x] = row[x];
            } else {
                // The left pixel of each pair goes into the high half: indices 3 and 10 at x = 0
                // and 1 make the byte 0x3A.
                out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | ((x & 1) == 0 ? row[x] << 4 : row[x]));
            }
        }
    }
    if (compression != BI_RGB) {
        bits.push_back(0);
        bits.push_back(1);  // end of bitmap
    }
    // File header, info header and palette: 14 + 40 + 1024 = 1078 bytes before the pixels at 8
    // bits, 118 at 4 bits and 54 at 24 bits.
    const std::uint32_t offBits = 14 + 40 + 4 * colours;
    Bytes file(offBits);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<std::uint32_t>(offBits + bits.size()));
    Put32(file, 10, offBits);
    Put32(file, 14, 40);
    Put32(file, 18, static_cast<std::uint32_t>(width));
    Put32(file, 22, static_cast<std::uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bitCount);
    Put32(file, 30, compression);
    // The image size has to be the real length of the data, since for run-length encoded rows it
    // can't be worked out from width and height.
    Put32(file, 34, static_cast<std::uint32_t>(bits.size()));
    Put32(file, 46, colours);
    // Stored little-endian, 0x00RRGGBB becomes blue, green, red and a zero byte, the layout of an
    // RGBQUAD.
    for (std::uint32_t i = 0; i < colours; ++i) Put32(file, 54 + 4 * i, PaletteColour(i));
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

// The kinds of 16- and 32-bit and top-down files: a 32-bit BI_BITFIELDS one with an alpha mask in
// a V5 header, a 16-bit 5-6-5 one with its masks behind a 40-byte header, and a 24-bit one stored
// top row first.
enum class WideKind : std::uint8_t { Rgba32, Rgb565, TopDown24 };

// Builds a whole file in memory in one allocation, since without compression its size is known
// beforehand. The three kinds share the loop and differ in header length, row order and pixel
// packing.
Bytes MakeWideBmp(const Bytes& indices, int width, int height, WideKind kind) {
    const std::uint16_t bitCount = kind == WideKind::Rgba32 ? 32 : kind == WideKind::Rgb565 ? 16 : 24;
    const std::uint32_t headerSize = kind == WideKind::Rgba32 ? 124 : 40;
    const std::uint32_t maskBytes = kind == WideKind::Rgb565 ? 12 : 0;
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), bitCount);
    // The pixels start at 14 + 124 = 138 for Rgba32, whose masks are part of its header, at 14 +
    // 40 + 12 = 66 for Rgb565 and at 54 for TopDown24.
    const std::uint32_t offBits = 14 + headerSize + maskBytes;
    Bytes file(offBits + stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Picture row y goes to this row of the file: of 4096 rows, row 0 lands at 4095 when
        // bottom-up and at 0 when top-down.
        const int stored = kind == WideKind::TopDown24 ? y : height - 1 - y;
        std::uint8_t* out = file.data() + offBits + static_cast<std::size_t>(stored) * stride;
        const std::uint8_t* row = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = PaletteColour(row[x]);
            const std::uint32_t red = colour >> 16, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
            // The alpha byte is the palette index, so it varies from pixel to pixel instead of
            // being a constant.
            if (kind == WideKind::Rgba32) {
                Put32(file, offBits + static_cast<std::size_t>(stored) * stride + 4 * static_cast<std::size_t>(x),
                      colour | std::uint32_t{row[x]} << 24);
            } else if (kind == WideKind::Rgb565) {
                // Keeps the top 5, 6 and 5 bits of the channels: 0x256C9A has red 37, green 108
                // and blue 154, which become 4, 27 and 19, packed as 0x2373.
                Put16(file, offBits + static_cast<std::size_t>(stored) * stride + 2 * static_cast<std::size_t>(x),
                      (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
            } else {
                out[3 * x] = static_cast<std::uint8_t>(blue);
                out[3 * x + 1] = static_cast<std::uint8_t>(green);
                out[3 * x + 2] = static_cast<std::uint8_t>(red);
            }
        }
    }
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<std::uint32_t>(file.size()));
    Put32(file, 10, offBits);
    Put32(file, 14, headerSize);
    Put32(file, 18, static_cast<std::uint32_t>(width));
    // A negative height marks rows stored top first. It must agree with the choice of `stored`
    // above, or the picture comes out upside down.
    Put32(file, 22, static_cast<std::uint32_t>(kind == WideKind::TopDown24 ? -height : height));
    Put16(file, 26, 1);
    Put16(file, 28, bitCount);
    Put32(file, 30, kind == WideKind::TopDown24 ? BI_RGB : BI_BITFIELDS);
    Put32(file, 34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
    // The masks at offset 40 of the header: inside the V5 one, right behind the 40-byte one.
    constexpr std::size_t kMasksAt = 14 + 40;
    // The order is red, green, blue, alpha, then the colour space type of the V5 header. The masks
    // must match the packing in the pixel loop. Header fields not written here stay zero from the
    // vector's construction.
    if (kind == WideKind::Rgba32) {
        Put32(file, kMasksAt, 0x00FF0000);
        Put32(file, kMasksAt + 4, 0x0000FF00);
        Put32(file, kMasksAt + 8, 0x000000FF);
        Put32(file, kMasksAt + 12, 0xFF000000);
        Put32(file, kMasksAt + 16, 0x73524742);  // 'sRGB'
    } else if (kind == WideKind::Rgb565) {
        Put32(file, kMasksAt, 0xF800);
        Put32(file, kMasksAt + 4, 0x07E0);
        Put32(file, kMasksAt + 8, 0x001F);
    }
    return file;
}

// Gives an empty vector when the file can't be opened, which MakeInputs recognises by its size.
Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parts of a BMP file that CreateDIBitmap takes.
struct DibView {
    const BITMAPINFO* info = nullptr;
    const void* bits = nullptr;
    int width = 0;
    int height = 0;
};

// Expects a complete file header and info header, as no length is checked here. The bits are found
// through the offset at byte 10, so palettes, masks and longer headers before them need no special
// treatment.
DibView ViewOf(const Bytes& file) {
    DibView view;
    std::uint32_t offBits = 0;
    std::memcpy(&offBits, file.data() + 10, 4);
    view.info = reinterpret_cast<const BITMAPINFO*>(file.data() + 14);
    view.bits = file.data() + offBits;
    view.width = static_cast<int>(view.info->bmiHeader.biWidth);
    const LONG height = view.info->bmiHeader.biHeight;
    // Top-down files have a negative height; the view keeps the number of rows, while the sign
    // stays in the header that CreateDIBitmap reads.
    view.height = static_cast<int>(height < 0 ? -height : height);
    return view;
}

// ---- Decoding ----------------------------------------------------------------------------------

struct DecodeCase {
    std::string name;
    Bytes file;
};
// The registered benchmarks keep pointers to these elements, so the vector must be complete before
// RegisterAll and stay unchanged until the run has ended.
std::vector<DecodeCase> g_decodeCases;
HDC g_screen = 0;

// Four bytes a pixel, the size of a decoded 32-bit picture whatever the depth of the input: 4096 x
// 4096 gives 67108864 bytes.
std::size_t OutputBytes(const DibView& view) {
    return static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height) * 4;
}

// A bitmap made from a DIB of up to 256 colours holds its pixel values until their colours are
// first needed. Copying one pixel out of it needs them, so the time includes all its colours,
// like the other decoders' pixels.
void UseColours(HBITMAP bitmap, HDC source, HDC target) {
    const HGDIOBJ previous = SelectObject(source, bitmap);
    BitBlt(target, 0, 0, 1, 1, source, 0, 0, SRCCOPY);
    // The bitmap has to leave the device context here, because the caller deletes it next and GDI
    // doesn't delete a bitmap that is still selected.
    SelectObject(source, previous);
}

// Times the making of the bitmap, its first use and its deletion. The device contexts and the
// one-pixel target are made once outside the loop, so they don't count towards the result.
void BM_DecodeGdi(benchmark::State& state, const DecodeCase* input) {
    const DibView view = ViewOf(input->file);
    const HDC source = CreateCompatibleDC(g_screen);
    const HDC target = CreateCompatibleDC(g_screen);
    const HBITMAP pixel = CreateCompatibleBitmap(g_screen, 1, 1);
    const HGDIOBJ previous = SelectObject(target, pixel);
    for (auto _ : state) {
        const HBITMAP bitmap =
            CreateDIBitmap(g_screen, &view.info->bmiHeader, CBM_INIT, view.bits, view.info, DIB_RGB_COLORS);
        if (bitmap == 0) state.SkipWithError("CreateDIBitmap failed");
        UseColours(bitmap, source, target);
        DeleteObject(bitmap);
    }
    // The old bitmap goes back first, so that `pixel` is no longer selected when it is deleted.
    SelectObject(target, previous);
    DeleteObject(pixel);
    DeleteDC(target);
    DeleteDC(source);
}

// The output's size copied into fresh memory mapped as the surfaces map theirs (from the kernel,
// huge pages asked for; small blocks from the heap): the nearest physical limit for a decoder
// that must bring in new pages.
void BM_DecodeMemcpy(benchmark::State& state, const DecodeCase* input) {
    const std::size_t bytes = OutputBytes(ViewOf(input->file));
    const std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[bytes]);
    // Writing the source brings its pages in before the timing starts; otherwise the first copy
    // would also pay for them.
    std::memset(source.get(), 0x5A, bytes);
    for (auto _ : state) {
        // Allocated anew in each iteration, because reusing one block would measure a copy into
        // pages already present, which is not what a decoder of a new bitmap does.
        platform::gdi::PixelMemory out =
            platform::gdi::PixelMemory::Allocate(bytes, false, platform::gdi::MemoryPool::Global);
        if (out.Data() == nullptr) state.SkipWithError("no memory");
        std::memcpy(out.Data(), source.get(), bytes);
        // These two lines make the copied bytes count as used, so the compiler can't drop the
        // memcpy.
        benchmark::DoNotOptimize(out.Data());
        benchmark::ClobberMemory();
    }
}

#if ORX_BENCH_HAVE_SDL2
void BM_DecodeSdl(benchmark::State& state, const DecodeCase* input) {
    for (auto _ : state) {
        SDL_RWops* stream = SDL_RWFromConstMem(input->file.data(), static_cast<int>(input->file.size()));
        // The argument 1 makes SDL close the stream, also when loading fails, so it isn't freed
        // here.
        SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
        // Brings each input to 32-bit XRGB, so that SDL ends with the same kind of pixels as the
        // other decoders and the conversion counts in its time.
        SDL_Surface* converted = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XRGB8888, 0) : nullptr;
        if (converted == nullptr) state.SkipWithError(SDL_GetError());
        // SDL_FreeSurface ignores null, so a failed load or conversion needs no branch of its own.
        SDL_FreeSurface(converted);
        SDL_FreeSurface(loaded);
    }
}
#endif

// ---- Stretching --------------------------------------------------------------------------------

struct StretchCase {
    std::string name;
    int sourceWidth = 0;
    int sourceHeight = 0;
    std::vector<std::uint32_t> pixels;  // XRGB, top row first
    int width = 0;
    int height = 0;
};
std::vector<StretchCase> g_stretchCases;

// A 24-bit bottom-up DIB of XRGB pixels.
Bytes Make24BitDib(const std::vector<std::uint32_t>& pixels, int width, int height) {
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(width), 24);
    Bytes dib(40 + stride * static_cast<std::size_t>(height));
    Put32(dib, 0, 40);
    Put32(dib, 4, static_cast<std::uint32_t>(width));
    Put32(dib, 8, static_cast<std::uint32_t>(height));
    Put16(dib, 12, 1);
    Put16(dib, 14, 24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.data() + 40 + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            row[3 * x] = static_cast<std::uint8_t>(colour);
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
        }
    }
    return dib;
}

// Only StretchBlt is timed: the source is converted to a bitmap and both bitmaps are selected
// beforehand. No stretch mode is set, so the default of the device context applies.
void BM_StretchGdi(benchmark::State& state, const StretchCase* input) {
    const Bytes dib = Make24BitDib(input->pixels, input->sourceWidth, input->sourceHeight);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    const HBITMAP sourceBitmap =
        CreateDIBitmap(g_screen, &info->bmiHeader, CBM_INIT, dib.data() + 40, info, DIB_RGB_COLORS);
    const HBITMAP targetBitmap = CreateCompatibleBitmap(g_screen, input->width, input->height);
    const HDC source = CreateCompatibleDC(0);
    const HDC target = CreateCompatibleDC(0);
    const HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
    const HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
    for (auto _ : state) {
        if (!StretchBlt(target, 0, 0, input->width, input->height, source, 0, 0, input->sourceWidth,
                        input->sourceHeight, SRCCOPY)) {
            state.SkipWithError("StretchBlt failed");
        }
    }
    // Both bitmaps are deselected before anything is deleted, as GDI keeps a bitmap that is still
    // selected in a device context.
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteDC(source);
    DeleteDC(target);
    DeleteObject(sourceBitmap);
    DeleteObject(targetBitmap);
}

#if ORX_BENCH_HAVE_PIXMAN
void BM_StretchPixman(benchmark::State& state, const StretchCase* input) {
    // A copy, because pixman takes a pointer to writable pixels and the input is const. Pixman
    // doesn't own the two buffers, so the vectors must outlive the images.
    std::vector<std::uint32_t> source = input->pixels;
    std::vector<std::uint32_t> target(static_cast<std::size_t>(input->width) * static_cast<std::size_t>(input->height));
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_x8r8g8b8, input->sourceWidth, input->sourceHeight,
                                                    source.data(), input->sourceWidth * 4);
    pixman_image_t* to =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, input->width, input->height, target.data(), input->width * 4);
    pixman_transform_t scale;
    // The transform leads from target to source coordinates, so the factor is source size over
    // target size: 4096 / 3000 is about 1.365, held as a 16.16 fixed-point number.
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(input->sourceWidth) / input->width),
                                pixman_double_to_fixed(double(input->sourceHeight) / input->height));
    pixman_image_set_transform(from, &scale);
    pixman_image_set_filter(from, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, input->width, input->height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(from);
    pixman_image_unref(to);
}
#endif

#if ORX_BENCH_HAVE_SDL2
void BM_StretchSdl(benchmark::State& state, const StretchCase* input) {
    std::vector<std::uint32_t> source = input->pixels;
    // The surface uses the vector's memory directly, with the row length in bytes; freeing the
    // surface leaves those pixels to the vector.
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(source.data(), input->sourceWidth, input->sourceHeight, 32,
                                                           input->sourceWidth * 4, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, input->width, input->height, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_Rect whole{0, 0, input->width, input->height};
    for (auto _ : state) {
        // A null source rectangle means the whole surface. Both surfaces have the same format, so
        // the work is scaling without a change of colours.
        if (SDL_BlitScaled(from, nullptr, to, &whole) != 0) state.SkipWithError(SDL_GetError());
    }
    SDL_FreeSurface(from);
    SDL_FreeSurface(to);
}
#endif

// ---- Inputs for the run ------------------------------------------------------------------------

std::vector<std::uint32_t> ColoursOf(const Bytes& indices) {
    std::vector<std::uint32_t> pixels(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) pixels[i] = PaletteColour(indices[i]);
    return pixels;
}

// The picture's pixels as GDI decodes them, read back through a 24-bit capture.
std::vector<std::uint32_t> PixelsOfPicture(const Bytes& file) {
    const DibView view = ViewOf(file);
    const HBITMAP bitmap =
        CreateDIBitmap(g_screen, &view.info->bmiHeader, CBM_INIT, view.bits, view.info, DIB_RGB_COLORS);
    const std::size_t stride = test_rows::DibRowLength(static_cast<std::uint64_t>(view.width), 24);
    Bytes bits(stride * static_cast<std::size_t>(view.height));
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = view.width;
    // A positive height asks for bottom-up rows, which is why the loop below starts at the last
    // stored row to return the top one first.
    info.bmiHeader.biHeight = view.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    GetDIBits(g_screen, bitmap, 0, static_cast<UINT>(view.height), bits.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    std::vector<std::uint32_t> pixels;
    for (int y = view.height - 1; y >= 0; --y) {
        const std::uint8_t* row = bits.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < view.width; ++x) {
            // The captured bytes are blue, green, red: 9A 6C 25 becomes 0x256C9A, with the top
            // byte zero.
            pixels.push_back(std::uint32_t{row[3 * x + 2]} << 16 | std::uint32_t{row[3 * x + 1]} << 8 | row[3 * x]);
        }
    }
    return pixels;
}

void MakeInputs() {
    constexpr int kLarge = 4096;
    const Bytes indices = MakeIndices(kLarge, kLarge, 256);
    // The seed and the order of draws are the same as for `indices`, so this picture is the low
    // four bits of that one and both formats get the same layout of tiles.
    const Bytes nibbles = MakeIndices(kLarge, kLarge, 16);
    g_decodeCases.push_back({"rle8_4096", MakeBmp(indices, kLarge, kLarge, 8, BI_RLE8)});
    g_decodeCases.push_back({"rle4_4096", MakeBmp(nibbles, kLarge, kLarge, 4, BI_RLE4)});
    g_decodeCases.push_back({"rgb8_4096", MakeBmp(indices, kLarge, kLarge, 8, BI_RGB)});
    g_decodeCases.push_back({"rgb24_4096", MakeBmp(indices, kLarge, kLarge, 24, BI_RGB)});
    // As many bytes as 4096 x 4096 at 24 bits, in the widest rows of 16-bit strides.
    constexpr int kNarrow = 2728;
    constexpr int kTall = 6150;
    g_decodeCases.push_back({"rgb24_2728x6150", MakeBmp(MakeIndices(kNarrow, kTall, 256), kNarrow, kTall, 24, BI_RGB)});
    g_decodeCases.push_back({"rgba32_bitfields_4096", MakeWideBmp(indices, kLarge, kLarge, WideKind::Rgba32)});
    g_decodeCases.push_back({"rgb16_565_4096", MakeWideBmp(indices, kLarge, kLarge, WideKind::Rgb565)});
    g_decodeCases.push_back({"rgb24_top_down_4096", MakeWideBmp(indices, kLarge, kLarge, WideKind::TopDown24)});
    g_stretchCases.push_back({"4096_to_3000", kLarge, kLarge, ColoursOf(indices), 3000, 3000});

    Bytes picture = ReadFile(ORX_PICTURE_PATH);
    // Shorter than the two headers, 14 + 40 bytes, which includes the empty result for a file that
    // can't be opened. The generated inputs are already in the lists, so the run goes on with
    // them.
    if (picture.size() < 54) {
        std::fprintf(stderr, "note: %s not found: no benchmarks of the picture\n", ORX_PICTURE_PATH);
        return;
    }
    // Must come before the next push, which moves the bytes out of `picture`. The source size is
    // written by hand, while the number of pixels follows the file's header, so a picture of
    // another size needs new numbers here.
    g_stretchCases.push_back({"picture_192x560_to_251x692", 192, 560, PixelsOfPicture(picture), 251, 692});
    g_decodeCases.push_back({"picture_192x560", std::move(picture)});
}

// Names have the form group/case/library. RatioReporter cuts them at the last slash to bring the
// libraries of one case together, so the last part must stay one of the names that Finalize asks
// for.
void RegisterAll() {
    for (const DecodeCase& input : g_decodeCases) {
        benchmark::RegisterBenchmark(("decode/" + input.name + "/gdi").c_str(), BM_DecodeGdi, &input);
#if ORX_BENCH_HAVE_SDL2
        benchmark::RegisterBenchmark(("decode/" + input.name + "/sdl2").c_str(), BM_DecodeSdl, &input);
#endif
        benchmark::RegisterBenchmark(("decode/" + input.name + "/memcpy").c_str(), BM_DecodeMemcpy, &input);
    }
    for (const StretchCase& input : g_stretchCases) {
        benchmark::RegisterBenchmark(("stretch/" + input.name + "/gdi").c_str(), BM_StretchGdi, &input);
#if ORX_BENCH_HAVE_PIXMAN
        benchmark::RegisterBenchmark(("stretch/" + input.name + "/pixman").c_str(), BM_StretchPixman, &input);
#endif
#if ORX_BENCH_HAVE_SDL2
        benchmark::RegisterBenchmark(("stretch/" + input.name + "/sdl2").c_str(), BM_StretchSdl, &input);
#endif
    }
}

// ---- The ratios --------------------------------------------------------------------------------

// The console output, then a table of how many times faster GDI is than each comparison, from the
// medians when the run has repetitions and from the single runs otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the single runs are passed over and only the median is kept;
            // without them there is no median and the one run counts.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!run.error_occurred && (median || single)) {
                // The run name lacks the suffix of the aggregate, so a median is stored under the
                // registered name, such as decode/rle8_4096/gdi.
                std::string name = run.run_name.str();
                // The adjusted time is per iteration in the unit of the run, so the division gives
                // seconds: 2500000 ns become 0.0025, printed as 2.500 ms.
                seconds_[name] = run.GetAdjustedRealTime() / TimeUnitDivisor(run.time_unit);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nGDI against the others (their time / GDI's time; above 1 means GDI is faster)\n");
        std::printf("%-34s %10s %12s %12s %12s\n", "case", "gdi ms", "vs sdl2", "vs pixman", "vs memcpy");
        std::map<std::string, bool> cases;
        // Reduces decode/rle8_4096/gdi to decode/rle8_4096; the map drops the duplicates and sorts
        // the cases by name.
        for (const auto& [name, time] : seconds_) cases[name.substr(0, name.rfind('/'))] = true;
        for (const auto& [name, unused] : cases) {
            const auto gdi = seconds_.find(name + "/gdi");
            // A case without a GDI time, for instance one excluded by a filter, has nothing to
            // compare and gets no line.
            if (gdi == seconds_.end()) continue;
            std::printf("%-34s %10.3f %12s %12s %12s\n", name.c_str(), gdi->second * 1e3, Ratio(name, "sdl2").c_str(),
                        Ratio(name, "pixman").c_str(), Ratio(name, "memcpy").c_str());
        }
        std::printf(
            "Goals: decoding at least 5 x as fast as sdl2 and within 1.5 x of memcpy's time (vs memcpy at\n"
            "least 0.67); stretching at least 1.5 x as fast as pixman.\n");
    }

private:
    static double TimeUnitDivisor(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1;
            case benchmark::kMillisecond: return 1e3;
            case benchmark::kMicrosecond: return 1e6;
            default: return 1e9;
        }
    }
    // Their time over GDI's, so 20 ms against 4 ms gives 5.00. A library that was not built in,
    // was filtered out or failed gives a dash. The GDI time must exist, or at() throws; Finalize
    // checks that first.
    std::string Ratio(const std::string& name, const char* other) const {
        const auto theirs = seconds_.find(name + "/" + other);
        if (theirs == seconds_.end()) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", theirs->second / seconds_.at(name + "/gdi"));
        return text;
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows, so whatever remains is an error. Checking here
    // ends a mistyped command before the large inputs are made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if !ORX_BENCH_HAVE_SDL2
    std::fprintf(stderr, "note: built without SDL2 (libsdl2-dev): no comparison with SDL2\n");
#endif
#if !ORX_BENCH_HAVE_PIXMAN
    std::fprintf(stderr, "note: built without pixman (libpixman-1-dev): no comparison with pixman\n");
#endif
    // Comes before MakeInputs, which already decodes the picture through this device context, and
    // is released only after the last benchmark has used it.
    g_screen = GetDC(0);
    MakeInputs();
    RegisterAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ReleaseDC(0, g_screen);
    return 0;
}
