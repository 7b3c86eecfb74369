// What a capture through a DIB's own palette gives, made from the DIB's pixel values.
#include "captured_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dib_values.h"
#include "indexed_dib.h"

namespace dibtool {
namespace {

// The colours a capture at `bits` takes through `palette`, which is no default palette: its first
// entries, black past them, of which each colour takes the nearest (least squared distance, the
// lowest value on a tie) among those the palette has.
struct PaletteColours {
    std::vector<std::uint32_t> table;  // 0xRRGGBB, 1 << bits of them
    std::size_t usable = 0;

    PaletteColours(HPALETTE palette, unsigned bits) : table(std::size_t{1} << bits, 0) {
        std::vector<PALETTEENTRY> entries(table.size(), PALETTEENTRY{0, 0, 0, 0});
        usable = std::min<std::size_t>(GetPaletteEntries(palette, 0, static_cast<UINT>(table.size()), entries.data()),
                                       table.size());
        for (std::size_t i = 0; i < usable; ++i) {
            table[i] =
                std::uint32_t{entries[i].peRed} << 16 | std::uint32_t{entries[i].peGreen} << 8 | entries[i].peBlue;
        }
    }
    std::uint8_t Nearest(std::uint32_t colour) const {
        std::size_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < usable; ++i) {
            long distance = 0;
            for (unsigned shift = 0; shift < 24; shift += 8) {
                const long difference =
                    static_cast<long>((colour >> shift) & 0xFFu) - static_cast<long>((table[i] >> shift) & 0xFFu);
                distance += difference * difference;
            }
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return static_cast<std::uint8_t>(best);
    }
    std::vector<RGBQUAD> Quads() const {
        std::vector<RGBQUAD> quads;
        for (const std::uint32_t colour : table) {
            quads.push_back(
                RGBQUAD{static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16), 0});
        }
        return quads;
    }
};

}  // namespace

std::optional<OwnedDib> CapturedValues(PackedDib dib, HPALETTE palette, unsigned bits, DWORD compression,
                                       const std::string& outputFile) {
    if (bits > 8 || palette == 0) return std::nullopt;
    const UINT entries = GetPaletteEntries(palette, 0, 0, nullptr);
    if (entries == 0 || entries > (1u << bits)) return std::nullopt;
    std::optional<DibValues> values = DibValues::Of(dib, outputFile);
    if (!values) return std::nullopt;
    const PaletteColours capture(palette, bits);
    std::array<std::uint8_t, 256> map{};
    bool same = true;
    for (std::size_t value = 0; value < map.size(); ++value) {
        map[value] = capture.Nearest(values->Colours()[value]);
        same = same && map[value] == value;
    }
    if (!same) values->Map(map, outputFile);
    return IndexedDib(values->Rows(), bits, compression, capture.Quads(), outputFile);
}

}  // namespace dibtool
