// Small drawing targets and pictures for the GDI tests: a picture is rows of characters, one per
// pixel, so that a test states every pixel of its target.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/platform_fixture.h"

namespace gdi_test {

using Picture = std::vector<std::string>;

// The colours of pictures, as 0x00RRGGBB.
inline const std::map<char, std::uint32_t>& Legend() {
    // Built on the first call and then shared; being in an inline function, there is one table for
    // the whole program.
    static const std::map<char, std::uint32_t> legend = {
        {'.', 0x000000}, {'#', 0xFFFFFF}, {'-', 0x808080}, {'r', 0xFF0000}, {'g', 0x00FF00},
        {'b', 0x0000FF}, {'y', 0xFFFF00}, {'c', 0x00FFFF}, {'m', 0xFF00FF}, {'o', 0x804000},
    };
    return legend;
}

// `at` throws for a letter that is not in the legend, so a mistyped picture fails instead of
// giving some default colour.
inline std::uint32_t ColourOf(char name) { return Legend().at(name); }

inline char NameOf(std::uint32_t colour) {
    // The legend's colours all differ, so a colour has at most one name and the order of the
    // search does not matter.
    for (const auto& [name, value] : Legend()) {
        if (value == colour) return name;
    }
    return '?';
}

inline COLORREF ColorrefOf(std::uint32_t xrgb) {
    // A COLORREF has red in its lowest byte, the reverse of the legend: 'o', 0x804000, becomes
    // 0x00004080.
    return RGB(static_cast<BYTE>(xrgb >> 16), static_cast<BYTE>(xrgb >> 8), static_cast<BYTE>(xrgb));
}

// A bitmap's pixels as a picture; '?' marks a colour without a name.
inline Picture PictureOf(HBITMAP bitmap) {
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    Picture rows;
    for (int y = 0; y < info.bmHeight; ++y) {
        std::string row;
        // `value` throws when there is no pixel to read, so a failed read is not taken for black.
        for (int x = 0; x < info.bmWidth; ++x) row += NameOf(platform::testing::BitmapPixel(bitmap, x, y).value());
        rows.push_back(row);
    }
    return rows;
}

inline Picture ScreenPicture(int width, int height) {
    Picture rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) row += NameOf(platform::testing::ScreenPixel(x, y).value());
        rows.push_back(row);
    }
    return rows;
}

// A true-colour (or monochrome) bitmap with the picture's pixels.
inline HBITMAP MakeBitmap(const Picture& picture, bool monochrome = false) {
    const int height = static_cast<int>(picture.size());
    // The picture needs at least one row, and the other rows must be no shorter than the first,
    // which sets the width.
    const int width = static_cast<int>(picture[0].size());
    const int bitsPerPixel = monochrome ? 1 : 24;
    // Rows for CreateBitmap are padded to 16 bits, not to the 32 of a DIB: three pixels of 24 bits
    // are 72 bits, which gives 10 bytes.
    const std::size_t stride = static_cast<std::size_t>((width * bitsPerPixel + 15) / 16 * 2);
    std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = ColourOf(picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
            BYTE* row = bits.data() + static_cast<std::size_t>(y) * stride;
            if (monochrome) {
                // The leftmost pixel is the highest bit. Only white sets one; every other colour
                // stays 0 from the buffer's initial zeros.
                if (colour == 0xFFFFFF) row[x / 8] = static_cast<BYTE>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                // The bytes of a pixel go blue, green, red.
                row[3 * x] = static_cast<BYTE>(colour);
                row[3 * x + 1] = static_cast<BYTE>(colour >> 8);
                row[3 * x + 2] = static_cast<BYTE>(colour >> 16);
            }
        }
    }
    return CreateBitmap(width, height, 1, static_cast<UINT>(bitsPerPixel), bits.data());
}

// A memory device context with its own bitmap selected, both gone with the object.
class Canvas {
public:
    explicit Canvas(const Picture& picture, bool monochrome = false)
        : dc_(CreateCompatibleDC(0)), bitmap_(MakeBitmap(picture, monochrome)) {
        // The bitmap selected until now is kept, so that the destructor can put it back.
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        // The order matters: a bitmap cannot be deleted properly while it is selected, so the old
        // one goes back first.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    // A copy would delete the same two handles a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    Picture picture() const { return PictureOf(bitmap_); }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_ = 0;
};

// A DIB in memory: header and colour table in `info`, the bits apart.
struct Dib {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;

    // This reference and the pointers below look straight into `info`, so they hold only until it
    // is resized.
    BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
    const BITMAPINFO* as_info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    BITMAPINFO* as_info() { return reinterpret_cast<BITMAPINFO*>(info.data()); }
};

inline Dib MakeDibHeader(int width, int height, WORD bitCount, DWORD compression, std::size_t tableBytes) {
    Dib dib;
    // The colour table starts as zeros, thus black, and `bits` stays empty for the caller to fill.
    dib.info.resize(sizeof(BITMAPINFOHEADER) + tableBytes);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = compression;
    std::memcpy(dib.info.data(), &header, sizeof header);
    return dib;
}

inline void SetQuad(Dib& dib, std::size_t index, std::uint32_t xrgb) {
    const RGBQUAD quad{static_cast<BYTE>(xrgb), static_cast<BYTE>(xrgb >> 8), static_cast<BYTE>(xrgb >> 16), 0};
    // `index` must lie within the table asked of MakeDibHeader, as nothing checks it here: 16
    // table bytes allow 0 to 3.
    std::memcpy(dib.info.data() + sizeof(BITMAPINFOHEADER) + 4 * index, &quad, sizeof quad);
}

// A logical palette of the named colours, in order.
inline HPALETTE MakePalette(const std::string& names) {
    // Four bytes for version and count, then four for each colour, so "rg" takes 12.
    std::vector<BYTE> bytes(4 + 4 * names.size());
    LOGPALETTE head{0x300, static_cast<WORD>(names.size()), {}};
    // Only the first four bytes are copied, because LOGPALETTE has a palette entry of its own
    // after them.
    std::memcpy(bytes.data(), &head, 4);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t c = ColourOf(names[i]);
        // A PALETTEENTRY starts with red, where the RGBQUAD in SetQuad starts with blue.
        const PALETTEENTRY entry{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
        std::memcpy(bytes.data() + 4 + 4 * i, &entry, sizeof entry);
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

}  // namespace gdi_test
