// 8-bit RGB PNG files, not interlaced and without transparency, decoded whole.
#include "png_rgb_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "alpha.h"
#include "codec_libraries.h"
#include "pixel_files.h"
#include "platform/platform.h"
#include "tool_error.h"

namespace dibtool {
namespace {

constexpr std::size_t kChunkFrameBytes = 12;  // length, type, CRC
constexpr std::uint32_t kLargestSide = 32767;
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFF;

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// Chunks libpng reads without any effect on the pixels or the header of the DIB it makes.
bool IgnoredChunk(std::string_view type) {
    constexpr std::string_view kIgnored[] = {"gAMA", "cHRM", "sRGB", "iCCP", "tEXt", "zTXt", "iTXt", "tIME"};
    return std::find(std::begin(kIgnored), std::end(kIgnored), type) != std::end(kIgnored);
}

// What the chunks give, with the image data gathered at the front of the file's bytes.
struct RgbPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    LONG x_pels_per_meter = 0;
    LONG y_pels_per_meter = 0;
    std::size_t image_data = 0;  // bytes of image data at the front of the buffer
};

// The IHDR of an 8-bit RGB image, not interlaced, of a size a DIB holds.
bool TakeHeader(const std::uint8_t* data, std::uint32_t length, RgbPng& png) {
    if (length != 13) return false;
    png.width = BigEndian32(data);
    png.height = BigEndian32(data + 4);
    const bool size = png.width >= 1 && png.width <= kLargestSide && png.height >= 1 && png.height <= kLargestSide;
    // Depth 8, colour type 2 (RGB), compression 0, filter method 0, no interlacing.
    return size && data[8] == 8 && data[9] == 2 && data[10] == 0 && data[11] == 0 && data[12] == 0;
}

// pHYs in metres gives the resolution, as DibFromPng takes it; another unit gives none.
bool TakeResolution(const std::uint8_t* data, std::uint32_t length, RgbPng& png) {
    if (length != 9) return false;
    const std::uint32_t x = BigEndian32(data);
    const std::uint32_t y = BigEndian32(data + 4);
    if (data[8] == 1 && x <= 0x7FFFFFFF && y <= 0x7FFFFFFF) {
        png.x_pels_per_meter = static_cast<LONG>(x);
        png.y_pels_per_meter = static_cast<LONG>(y);
    }
    return true;
}

// Walks the chunks of the whole file in `bytes`, each checked against its CRC, and moves the
// image data to the front of `bytes`. Nothing for a file of another kind, out of order, or with
// anything unsound or unknown in it.
std::optional<RgbPng> ReadChunks(std::uint8_t* bytes, std::size_t size) {
    RgbPng png;
    std::size_t at = kPngSignatureBytes;
    enum class Stage { Header, BeforeData, InData, AfterData } stage = Stage::Header;
    bool resolution = false;
    bool palette = false;
    while (true) {
        if (size - at < kChunkFrameBytes) return std::nullopt;
        const std::uint32_t length = BigEndian32(bytes + at);
        if (length > kLargestChunk || length > size - at - kChunkFrameBytes) return std::nullopt;
        const std::uint8_t* type = bytes + at + 4;
        const std::uint8_t* data = type + 4;
        const std::uint32_t crc = Deflate().libdeflate_crc32(0, type, 4 + std::size_t{length});
        if (crc != BigEndian32(data + length)) return std::nullopt;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        at += kChunkFrameBytes + length;
        if (stage == Stage::Header) {
            if (name != "IHDR" || !TakeHeader(data, length, png)) return std::nullopt;
            stage = Stage::BeforeData;
        } else if (name == "IDAT") {
            if (stage == Stage::AfterData) return std::nullopt;
            stage = Stage::InData;
            std::memmove(bytes + png.image_data, data, length);
            png.image_data += length;
        } else if (name == "IEND") {
            // Nothing may follow: libpng stops at IEND, and what stands behind it is not read.
            if (stage != Stage::InData && stage != Stage::AfterData) return std::nullopt;
            return length == 0 && at == size ? std::optional<RgbPng>(png) : std::nullopt;
        } else {
            if (stage == Stage::InData) stage = Stage::AfterData;
            if (name == "pHYs") {
                if (stage != Stage::BeforeData || resolution || !TakeResolution(data, length, png)) return std::nullopt;
                resolution = true;
            } else if (name == "PLTE") {
                // A suggested palette for true colour, which libpng keeps and dibtool does not use.
                if (stage != Stage::BeforeData || palette || length % 3 != 0 || length == 0 || length > 768)
                    return std::nullopt;
                palette = true;
            } else if (!IgnoredChunk(name)) {
                return std::nullopt;
            }
        }
    }
}

// ---- Unfiltering, three bytes a pixel ----

void UnfilterSub(std::uint8_t* row, std::size_t bytes) {
    for (std::size_t i = 3; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - 3]);
}

void UnfilterUp(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

// Each channel's chain runs in a register of its own: the three go side by side, none waits on
// a store to memory.
void UnfilterAverage(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    unsigned left[3] = {0, 0, 0};
    for (std::size_t i = 0; i < bytes; i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            left[c] = static_cast<std::uint8_t>(row[i + c] + ((left[c] + prior[i + c]) >> 1));
            row[i + c] = static_cast<std::uint8_t>(left[c]);
        }
    }
}

unsigned Paeth(unsigned left, unsigned up, unsigned upLeft) {
    const int estimate = static_cast<int>(left + up) - static_cast<int>(upLeft);
    const int toLeft = std::abs(estimate - static_cast<int>(left));
    const int toUp = std::abs(estimate - static_cast<int>(up));
    const int toUpLeft = std::abs(estimate - static_cast<int>(upLeft));
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

void UnfilterPaeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    unsigned left[3] = {0, 0, 0};
    unsigned upLeft[3] = {0, 0, 0};
    for (std::size_t i = 0; i < bytes; i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned up = prior[i + c];
            left[c] = static_cast<std::uint8_t>(row[i + c] + Paeth(left[c], up, upLeft[c]));
            upLeft[c] = up;
            row[i + c] = static_cast<std::uint8_t>(left[c]);
        }
    }
}

// The row (behind its filter byte) unfiltered in place against the one above it.
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    switch (type) {
        case 1: UnfilterSub(row, bytes); break;
        case 2: UnfilterUp(row, prior, bytes); break;
        case 3: UnfilterAverage(row, prior, bytes); break;
        case 4: UnfilterPaeth(row, prior, bytes); break;
        default: break;
    }
}

// The global memory ceiling held for the buffers while they live; nothing when it is reached.
class Reserved {
public:
    explicit Reserved(std::size_t bytes) : bytes_(platform::ReserveGlobalMemory(bytes) ? bytes : 0) {}
    ~Reserved() { platform::ReturnGlobalMemory(bytes_); }
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    explicit operator bool() const { return bytes_ != 0; }

private:
    std::size_t bytes_;
};

class Decompressor {
public:
    Decompressor() : decompressor_(Deflate().libdeflate_alloc_decompressor()) {}
    ~Decompressor() {
        if (decompressor_ != nullptr) Deflate().libdeflate_free_decompressor(decompressor_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Whether `in` is one zlib stream, nothing behind it, of exactly `outBytes` bytes.
    bool InflateExactly(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out, std::size_t outBytes) {
        if (decompressor_ == nullptr) return false;
        std::size_t used = 0;
        return Deflate().libdeflate_zlib_decompress_ex(decompressor_, in, inBytes, out, outBytes, &used, nullptr) ==
                   LIBDEFLATE_SUCCESS &&
               used == inBytes;
    }

private:
    libdeflate_decompressor* decompressor_;
};

// The buffer grown to `bytes`; false when memory runs out, and libpng's way, which needs far less
// of it, is left to read the file.
bool Allocate(Bytes& buffer, std::size_t bytes) {
    try {
        buffer.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// libdeflate is there to be called (it is opened on the first use).
bool HaveDeflate() {
    try {
        Deflate();
        return true;
    } catch (const ToolError&) {
        return false;
    }
}

}  // namespace

bool ReadRgbPng(Input& input, PngRowSink& sink) {
    const std::optional<std::size_t> length = input.Length();
    if (input.IsStream() || !length || *length < kPngSignatureBytes || !HaveDeflate()) return false;
    const Reserved fileReserved(*length);
    if (!fileReserved) return false;
    Bytes file;
    if (!Allocate(file, *length)) return false;
    if (input.ReadAt(0, file.size(), file.data()) != file.size() || !IsPng(file)) return false;
    const std::optional<RgbPng> png = ReadChunks(file.data(), file.size());
    if (!png) return false;

    const std::size_t rowBytes = std::size_t{png->width} * 3;
    const std::size_t filteredBytes = (rowBytes + 1) * png->height;
    const Reserved rowsReserved(filteredBytes);
    if (!rowsReserved) return false;
    Bytes rows;
    if (!Allocate(rows, filteredBytes)) return false;
    if (!Decompressor().InflateExactly(file.data(), png->image_data, rows.data(), rows.size())) return false;
    Bytes().swap(file);
    for (std::size_t y = 0; y < png->height; ++y) {
        if (rows[y * (rowBytes + 1)] > 4) return false;  // no filter type libpng would take
    }

    BITMAPINFOHEADER header{};
    FillPictureHeader(reinterpret_cast<BYTE*>(&header), static_cast<LONG>(png->width), static_cast<LONG>(png->height),
                      24, {}, png->x_pels_per_meter, png->y_pels_per_meter);
    if (!sink.Take(header)) return false;
    if (sink.Failed()) return true;
    const Bytes none(rowBytes, 0);  // the row above the first
    const std::uint8_t* prior = none.data();
    for (std::uint32_t y = 0; y < png->height; ++y) {
        std::uint8_t* line = rows.data() + std::size_t{y} * (rowBytes + 1);
        Unfilter(line[0], line + 1, prior, rowBytes);
        // The DIB's order: blue, green, red.
        SwapRedAndBlue(line + 1, sink.Row(y), png->width);
        if (!sink.Written(y)) return true;
        prior = line + 1;
    }
    return true;
}

}  // namespace dibtool
