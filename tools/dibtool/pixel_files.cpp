// Writers of decoded pixels as binary PPM (P6) and PAM (P7) files.
#include "pixel_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "tool_error.h"

namespace dibtool {
namespace {

// Rows are written a band at a time: a few large writes instead of one per row.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

#if defined(__x86_64__)
// Five pixels a step with one byte shuffle (SSSE3, which nearly every x86-64 processor has),
// five times as fast as byte by byte. Each step reads and writes 16 bytes, so it stops while six
// pixels remain. Returns the pixels done.
[[gnu::target("ssse3")]] std::size_t SwapToRgbShuffled(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 6 <= pixels; i += 5) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * i), _mm_shuffle_epi8(bytes, order));
    }
    return i;
}

// Asked of the processor (leaf 1) on the first use, not through __builtin_cpu_supports, whose
// probe runs in a constructor at every start and traps to the host in a virtual machine.
bool HasSsse3() {
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
    }();
    return has;
}

std::size_t SwapToRgbFast(const std::uint8_t* bgr, std::uint8_t* rgb, std::size_t pixels) {
    const bool shuffles = HasSsse3();
    return shuffles ? SwapToRgbShuffled(bgr, rgb, pixels) : 0;
}
#else
std::size_t SwapToRgbFast(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }
#endif

void SwapToRgb(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict rgb, std::size_t pixels) {
    for (std::size_t i = SwapToRgbFast(bgr, rgb, pixels) * 3; i < pixels * 3; i += 3) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
}

// Red, green, blue and alpha bytes from blue, green, red ones and the alpha of each pixel.
void InterleaveRgba(const std::uint8_t* __restrict bgr, const std::uint8_t* __restrict alpha,
                    std::uint8_t* __restrict rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = bgr[3 * i + 2];
        rgba[4 * i + 1] = bgr[3 * i + 1];
        rgba[4 * i + 2] = bgr[3 * i];
        rgba[4 * i + 3] = alpha[i];
    }
}

// Puts a row handed on by a RowReader (row y, counted from the top) into the output's bytes.
using RowPutter = std::function<void(const std::uint8_t* row, int y, std::uint8_t* out)>;

// The header, then the rows top row first, each put by `put` into `rowBytes` bytes of a band that
// goes out when it is full. The band holds no more rows than the picture has, and is not cleared:
// every byte of it is written before it goes out.
void WriteWithHeader(OutputFile& output, const std::string& header, const RowReader& rows, PixelSize size,
                     std::size_t rowBytes, const RowPutter& put) {
    const std::size_t bandRows =
        std::max<std::size_t>(1, std::min<std::size_t>(kBandBytes / rowBytes, static_cast<std::size_t>(size.height)));
    const std::size_t bandBytes = bandRows * rowBytes;
    const auto band = std::make_unique_for_overwrite<std::uint8_t[]>(bandBytes);
    std::size_t filled = 0;
    int y = 0;
    output.Write(header.data(), header.size());
    rows([&](const std::uint8_t* row) {
        put(row, y++, band.get() + filled);
        filled += rowBytes;
        if (filled == bandBytes) {
            output.Write(band.get(), filled);
            filled = 0;
        }
        return true;
    });
    output.Write(band.get(), filled);
}

// Rows of blue, green, red bytes in red, green, blue order, each pixel followed by its alpha when
// `alpha` is given.
void WriteWithHeader(OutputFile& output, const std::string& header, const RowReader& rows, PixelSize size,
                     const AlphaPlane* alpha = nullptr) {
    const auto pixels = static_cast<std::size_t>(size.width);
    if (alpha != nullptr) {
        WriteWithHeader(output, header, rows, size, 4 * pixels,
                        [alpha, pixels](const std::uint8_t* bgr, int y, std::uint8_t* out) {
                            InterleaveRgba(bgr, alpha->Row(y), out, pixels);
                        });
        return;
    }
    WriteWithHeader(output, header, rows, size, 3 * pixels,
                    [pixels](const std::uint8_t* bgr, int, std::uint8_t* out) { SwapToRgb(bgr, out, pixels); });
}

// Each index's colour as its red, green and blue bytes in memory order, from blue | green << 8 |
// red << 16.
using RgbTable = std::array<std::uint32_t, 256>;
RgbTable RgbTableOf(const std::array<std::uint32_t, 256>& colours) {
    RgbTable rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const std::uint32_t colour = colours[i];
        rgb[i] = (colour >> 16 & 0xFFu) | (colour & 0xFF00u) | (colour & 0xFFu) << 16;
    }
    return rgb;
}

// A row of indices as the red, green and blue bytes of their colours: each colour stored as four
// bytes (red, green, blue, then one the next pixel overwrites), the last pixel's as three.
void PutIndexedRow(const RgbTable& rgb, const std::uint8_t* indices, std::size_t pixels, std::uint8_t* out) {
    const RgbTable table = rgb;  // a local the stores cannot alias
    for (std::size_t x = 0; x + 1 < pixels; ++x) std::memcpy(out + 3 * x, &table[indices[x]], 4);
    const std::uint32_t last = table[indices[pixels - 1]];
    out[3 * pixels - 3] = static_cast<std::uint8_t>(last);
    out[3 * pixels - 2] = static_cast<std::uint8_t>(last >> 8);
    out[3 * pixels - 1] = static_cast<std::uint8_t>(last >> 16);
}

void WriteIndexed(OutputFile& output, const std::string& header, const IndexedRows& picture) {
    const RgbTable rgb = RgbTableOf(picture.colours);
    const auto pixels = static_cast<std::size_t>(picture.size.width);
    const RowReader rows = [&picture](const std::function<bool(const std::uint8_t*)>& row) {
        picture.rows(row);
        return true;
    };
    WriteWithHeader(output, header, rows, picture.size, 3 * pixels,
                    [&rgb, pixels](const std::uint8_t* indices, int, std::uint8_t* out) {
                        PutIndexedRow(rgb, indices, pixels, out);
                    });
}

// The header, then the bands of rows as they come, bottom band first, each band's bytes written at
// their place in the file: so the file is written from its end towards its start.
void WriteIndexedBands(OutputFile& output, const std::string& header, const IndexedBands& picture) {
    const RgbTable rgb = RgbTableOf(picture.colours);
    const auto pixels = static_cast<std::size_t>(picture.size.width);
    const auto height = static_cast<std::size_t>(picture.size.height);
    const std::size_t rowBytes = 3 * pixels;
    const std::size_t bandRows = std::clamp<std::size_t>(kBandBytes / rowBytes, 1, height);
    const auto values = std::make_unique_for_overwrite<std::uint8_t[]>(bandRows * pixels);
    const auto band = std::make_unique_for_overwrite<std::uint8_t[]>(bandRows * rowBytes);
    output.Write(header.data(), header.size());
    for (std::size_t done = 0; done < height;) {
        const std::size_t rows = std::min(bandRows, height - done);
        picture.next(static_cast<int>(rows), values.get());
        for (std::size_t y = 0; y < rows; ++y) {
            PutIndexedRow(rgb, values.get() + y * pixels, pixels, band.get() + y * rowBytes);
        }
        done += rows;
        // The band's top row is the file's row height - done, counted from the top.
        const std::size_t at = header.size() + (height - done) * rowBytes;
        if (const int error = output.WriteAtOrError(at, band.get(), rows * rowBytes); error != 0) {
            output.FailWrite(error);
        }
    }
}

std::string PpmHeader(PixelSize size) {
    return "P6\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n255\n";
}

std::string PamHeader(PixelSize size, unsigned depth, const char* tupleType) {
    return "P7\nWIDTH " + std::to_string(size.width) + "\nHEIGHT " + std::to_string(size.height) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + tupleType + "\nENDHDR\n";
}

// The bitmap's rows, read back through GetDIBits.
RowReader RowsOf(HBITMAP bitmap, const std::string& source) {
    return [bitmap, &source](const std::function<bool(const std::uint8_t*)>& row) {
        return ReadRowsTopDown(bitmap, source, row);
    };
}

}  // namespace

void SwapRedAndBlue(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) { SwapToRgb(from, to, pixels); }

void WritePpm(OutputFile& output, PixelSize size, const RowReader& rows) {
    WriteWithHeader(output, PpmHeader(size), rows, size);
}

void WritePpm(OutputFile& output, const IndexedRows& picture) {
    WriteIndexed(output, PpmHeader(picture.size), picture);
}

void WritePam(OutputFile& output, const IndexedRows& picture) {
    WriteIndexed(output, PamHeader(picture.size, 3, "RGB"), picture);
}

void WritePpm(OutputFile& output, const IndexedBands& picture) {
    WriteIndexedBands(output, PpmHeader(picture.size), picture);
}

void WritePam(OutputFile& output, const IndexedBands& picture) {
    WriteIndexedBands(output, PamHeader(picture.size, 3, "RGB"), picture);
}

void WritePam(OutputFile& output, PixelSize size, const RowReader& rows) {
    WriteWithHeader(output, PamHeader(size, 3, "RGB"), rows, size);
}

void WritePpm(OutputFile& output, HBITMAP bitmap, const std::string& source) {
    WritePpm(output, SizeOf(bitmap, source), RowsOf(bitmap, source));
}

void WritePam(OutputFile& output, HBITMAP bitmap, const AlphaPlane& alpha, const std::string& source) {
    const PixelSize size = SizeOf(bitmap, source);
    if (alpha.Opaque()) {
        WritePam(output, size, RowsOf(bitmap, source));
    } else {
        WriteWithHeader(output, PamHeader(size, 4, "RGB_ALPHA"), RowsOf(bitmap, source), size, &alpha);
    }
}

}  // namespace dibtool
