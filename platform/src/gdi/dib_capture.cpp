// GetDIBits: device bitmaps captured as DIBs at 1, 4, 8 or 24 bits, uncompressed or run-length
// encoded.
//
// The colour table of a capture comes from the palette selected into the device context: its
// first entries (black beyond its end), except that the default palette gives black and white
// at 1 bit and the 16 standard colours at 4 bits. Each pixel takes the nearest table colour
// (least squared RGB distance, the lowest index on a tie). With DIB_PAL_COLORS the table holds
// the indices 0, 1, ... and pixels take the nearest of those palette entries.
#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/calls.h"
#include "gdi/device_context.h"
#include "gdi/dib_format.h"
#include "gdi/rle.h"

using platform::testing::Call;

namespace platform::gdi {
namespace {

constexpr std::size_t kStandardColourIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};

// The colours a capture's pixel values stand for, and the nearest of them for any colour.
class CaptureColours {
public:
    CaptureColours(const Palette& palette, bool isDefault, WORD bitCount, std::size_t entries, UINT usage) {
        std::vector<std::uint32_t> offered;
        if (usage == DIB_RGB_COLORS && isDefault && bitCount == 1) {
            offered = {kBlack, kWhite};
        } else if (usage == DIB_RGB_COLORS && isDefault && bitCount == 4) {
            for (std::size_t index : kStandardColourIndices) offered.push_back(XrgbFromEntry(palette.entries[index]));
        } else {
            for (const PALETTEENTRY& entry : palette.entries) offered.push_back(XrgbFromEntry(entry));
        }
        // Values beyond what is on offer stand for black but are never chosen.
        usable_ = std::min(entries, offered.size());
        colours_.assign(entries, kBlack);
        std::copy_n(offered.begin(), usable_, colours_.begin());
    }

    const std::vector<std::uint32_t>& Colours() const { return colours_; }

    std::uint8_t Nearest(std::uint32_t colour) {
        if (colour == last_colour_ && has_last_) return last_index_;
        has_last_ = true;
        last_colour_ = colour;
        auto cached = cache_.find(colour);
        if (cached != cache_.end()) return last_index_ = cached->second;
        std::uint8_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < usable_; ++i) {
            const long distance = Distance(colour, colours_[i]);
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::uint8_t>(i);
            }
        }
        cache_.emplace(colour, best);
        return last_index_ = best;
    }

private:
    static long Distance(std::uint32_t a, std::uint32_t b) {
        long sum = 0;
        for (unsigned shift = 0; shift < 24; shift += 8) {
            const long difference = static_cast<long>((a >> shift) & 0xFFu) - static_cast<long>((b >> shift) & 0xFFu);
            sum += difference * difference;
        }
        return sum;
    }

    std::vector<std::uint32_t> colours_;
    std::size_t usable_ = 1;
    std::unordered_map<std::uint32_t, std::uint8_t> cache_;
    // Neighbouring pixels mostly share a colour.
    bool has_last_ = false;
    std::uint32_t last_colour_ = 0;
    std::uint8_t last_index_ = 0;
};

struct CaptureRequest {
    const Surface* surface = nullptr;
    WORD bit_count = 0;
    DWORD compression = BI_RGB;
    int first_row = 0;  // bitmap row of the first captured (lowest) scan line
    int lines = 0;
    std::size_t stride = 0;
};

void PackRow(const CaptureRequest& request, const std::uint32_t* pixels, CaptureColours* colours, BYTE* out) {
    const int width = request.surface->Width();
    std::memset(out, 0, request.stride);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t colour = pixels[x];
        switch (request.bit_count) {
            case 1: out[x >> 3] = static_cast<BYTE>(out[x >> 3] | (colours->Nearest(colour) << (7 - (x & 7)))); break;
            case 4:
                out[x >> 1] = static_cast<BYTE>(out[x >> 1] | (colours->Nearest(colour) << ((x & 1) == 0 ? 4 : 0)));
                break;
            case 8: out[x] = colours->Nearest(colour); break;
            default:
                out[3 * x] = static_cast<BYTE>(colour);
                out[3 * x + 1] = static_cast<BYTE>(colour >> 8);
                out[3 * x + 2] = static_cast<BYTE>(colour >> 16);
                break;
        }
    }
}

// The captured bits, scan lines bottom-up.
std::vector<BYTE> CaptureBits(const CaptureRequest& request, CaptureColours* colours) {
    std::vector<BYTE> bits;
    std::vector<BYTE> row(request.stride);
    std::vector<std::uint8_t> values(static_cast<std::size_t>(request.surface->Width()));
    std::vector<std::uint32_t> scratch;
    const bool compressed = request.compression != BI_RGB;
    if (!compressed) bits.reserve(request.stride * static_cast<std::size_t>(request.lines));
    for (int line = 0; line < request.lines; ++line) {
        const std::uint32_t* pixels = request.surface->RowAsXrgb(request.first_row - line, scratch);
        if (compressed) {
            for (std::size_t x = 0; x < values.size(); ++x) values[x] = colours->Nearest(pixels[x]);
            AppendRleRow(request.compression, values, bits);
        } else {
            PackRow(request, pixels, colours, row.data());
            bits.insert(bits.end(), row.begin(), row.end());
        }
    }
    if (compressed) AppendRleEnd(bits);
    return bits;
}

void WriteColourTable(BYTE* table, const std::vector<std::uint32_t>& colours, UINT usage) {
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (usage == DIB_PAL_COLORS) {
            const WORD index = static_cast<WORD>(i);
            std::memcpy(table + 2 * i, &index, sizeof index);
        } else {
            const RGBQUAD quad{static_cast<BYTE>(colours[i]), static_cast<BYTE>(colours[i] >> 8),
                               static_cast<BYTE>(colours[i] >> 16), 0};
            std::memcpy(table + 4 * i, &quad, sizeof quad);
        }
    }
}

std::size_t TableEntries(const BITMAPINFOHEADER& header) {
    if (header.biBitCount > 8) return 0;
    const std::size_t possible = std::size_t{1} << header.biBitCount;
    return header.biClrUsed == 0 || header.biClrUsed > possible ? possible : header.biClrUsed;
}

}  // namespace
}  // namespace platform::gdi

namespace gdi = platform::gdi;

int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT first, UINT lines, void FAR* bits, BITMAPINFO FAR* info, UINT usage) {
    if (!platform::core::EnterCall(Call::GetDIBits, dc, bitmap, first, lines, bits, info, usage)) return 0;
    const gdi::DeviceContext* entry = gdi::FindDeviceContext(dc);
    const gdi::Bitmap* source = gdi::FindBitmap(bitmap);
    if (entry == nullptr || source == nullptr || info == nullptr) return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || !gdi::IsSupportedFormat(header.biBitCount, header.biCompression) ||
        (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
        return 0;
    }
    const gdi::Surface& surface = source->surface;
    if (first >= surface.Height()) return 0;
    gdi::CaptureRequest request;
    request.surface = &surface;
    request.bit_count = header.biBitCount;
    request.compression = header.biCompression;
    request.first_row = surface.Height() - 1 - first;
    request.lines = std::min<int>(lines, surface.Height() - first);
    request.stride = (static_cast<std::size_t>(surface.Width()) * header.biBitCount + 31) / 32 * 4;
    if (request.lines <= 0) return 0;

    const gdi::Palette* palette = gdi::FindPalette(entry->palette);
    gdi::CaptureColours colours(*palette, entry->palette == gdi::DefaultPalette(), header.biBitCount,
                                gdi::TableEntries(header), usage);
    const std::vector<BYTE> captured = gdi::CaptureBits(request, &colours);
    if (bits != nullptr && header.biSizeImage != 0 && header.biSizeImage < captured.size()) return 0;

    header.biWidth = surface.Width();
    header.biHeight = surface.Height();
    header.biPlanes = 1;
    header.biSizeImage = static_cast<DWORD>(captured.size());
    gdi::WriteColourTable(reinterpret_cast<BYTE*>(info) + header.biSize, colours.Colours(), usage);
    if (bits != nullptr) std::memcpy(bits, captured.data(), captured.size());
    return request.lines;
}
