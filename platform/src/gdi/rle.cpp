// The run-length decoder: an explicit state machine writing through one bounded canvas.
#include "gdi/rle.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/byte_reader.h"

namespace platform::gdi {
namespace {


// The decoder's position and the one place where it writes pixels. The position only ever
// moves forward (right along a row, then up), so the pixels that the stream skips are filled with
// the undefined value as the position passes them: each pixel of the target is written exactly
// once, and the target need not be cleared before decoding. `Rows` gives the target's rows of
// `Pixel`, top row first; `Lookup` turns a pixel value into what the target holds.
template <class Rows, class Lookup>
class RleCanvas {
public:
    using Pixel = std::remove_pointer_t<decltype(std::declval<const Rows&>().Row(0))>;

    RleCanvas(Rows rows, Lookup lookup, Pixel undefined)
        : rows_(rows), lookup_(lookup), undefined_(undefined), row_pixels_(RowPixels(0)) {}

    // Where the next `count` pixels go, after the pixels skipped before them have been filled:
    // the part of them that fits in the row (a run past the row's end loses the rest).
    std::span<Pixel> Take(std::size_t count) {
        const std::size_t room = static_cast<std::size_t>(rows_.width - x_);
        const std::size_t fits = std::min(count, room);
        FillRow(filled_, x_);
        std::span<Pixel> pixels(row_pixels_ + x_, fits);
        x_ += static_cast<int>(fits);
        filled_ = x_;
        return pixels;
    }
    Pixel Colour(unsigned value) const { return lookup_(value); }

    // False when the move leaves the image: decoding ends there.
    bool NextLine() { return MoveBy(-x_, 1); }
    bool MoveBy(int right, int up) {
        if (x_ + right > rows_.width || row_ + up >= rows_.height) return false;
        if (up > 0) {
            FillRow(filled_, rows_.width);
            for (int skipped = row_ + 1; skipped < row_ + up; ++skipped) {
                std::fill_n(RowPixels(skipped), rows_.width, undefined_);
            }
            row_ += up;
            row_pixels_ = RowPixels(row_);
            filled_ = 0;
        }
        x_ += right;
        return true;
    }
    // Fills whatever the stream did not reach.
    void Finish() {
        FillRow(filled_, rows_.width);
        for (int rest = row_ + 1; rest < rows_.height; ++rest) std::fill_n(RowPixels(rest), rows_.width, undefined_);
    }

private:
    Pixel* RowPixels(int fromBottom) { return rows_.Row(rows_.height - 1 - fromBottom); }
    void FillRow(int from, int to) {
        if (to > from) std::fill(row_pixels_ + from, row_pixels_ + to, undefined_);
    }

    Rows rows_;
    Lookup lookup_;
    Pixel undefined_;
    Pixel* row_pixels_;
    int x_ = 0;
    int row_ = 0;     // counted from the bottom
    int filled_ = 0;  // pixels of the current row written or filled so far
};

template <class Canvas>
void PutEncodedRun(DWORD compression, unsigned count, std::uint8_t value, Canvas& canvas) {
    const auto pixels = canvas.Take(count);
    if (compression == BI_RLE8) {
        std::fill(pixels.begin(), pixels.end(), canvas.Colour(value));
        return;
    }
    // RLE4 alternates the two nibbles' colours.
    const typename Canvas::Pixel colours[2] = {canvas.Colour(value >> 4u), canvas.Colour(value & 0x0Fu)};
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = colours[i & 1u];
}

// An absolute run: false when the stream stops inside it (the pixels that are there are put).
template <class Canvas>
bool PutAbsoluteRun(DWORD compression, unsigned count, core::ByteReader& in, Canvas& canvas) {
    const std::size_t bytes = compression == BI_RLE8 ? count : (count + 1) / 2;
    std::span<const std::uint8_t> packed;
    const bool complete = in.span(std::min(bytes, in.remaining()), packed) && packed.size() == bytes;
    const std::size_t present =
        compression == BI_RLE8 ? packed.size() : std::min<std::size_t>(count, 2 * packed.size());
    const auto pixels = canvas.Take(present);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (compression == BI_RLE8) {
            pixels[i] = canvas.Colour(packed[i]);
        } else {
            const std::uint8_t pair = packed[i / 2];
            pixels[i] = canvas.Colour((i & 1u) == 0 ? pair >> 4 : pair & 0x0F);
        }
    }
    if (!complete) return false;
    if ((bytes & 1u) != 0) in.skip(1);  // the padding may be missing at the very end
    return true;
}

// One code that is not an encoded run: false when decoding ends with it.
template <class Canvas>
bool PutEscape(DWORD compression, std::uint8_t code, core::ByteReader& in, Canvas& canvas) {
    switch (code) {
        case kRleEndOfLine: return canvas.NextLine();
        case kRleEndOfBitmap: return false;
        case kRleDelta: {
            std::uint8_t right = 0;
            std::uint8_t up = 0;
            return in.u8(right) && in.u8(up) && canvas.MoveBy(right, up);
        }
        default: return PutAbsoluteRun(compression, code, in, canvas);
    }
}

// Runs the codes of the stream until its end, an end of bitmap, or a move out of the image,
// then fills what the stream did not reach.
template <class Canvas>
void DecodeCodes(DWORD compression, std::span<const std::uint8_t> stream, Canvas canvas) {
    core::ByteReader in(stream);
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    while (in.u8(first) && in.u8(second)) {
        if (first != kRleEscape) {
            PutEncodedRun(compression, first, second, canvas);
        } else if (!PutEscape(compression, second, in, canvas)) {
            break;
        }
    }
    canvas.Finish();
}

struct SurfaceRows {
    Surface* surface;
    int width;
    int height;
    std::uint32_t* Row(int y) const { return surface->XrgbRow(y); }
};

}  // namespace

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, Surface& out) {
    const auto colourOf = [&colours](unsigned value) { return colours[value]; };
    DecodeCodes(compression, stream, RleCanvas(SurfaceRows{&out, out.Width(), out.Height()}, colourOf, undefined));
}

void DecodeRle(DWORD compression, std::span<const std::uint8_t> stream, const ColourTable& colours,
               std::uint32_t undefined, PixelRows<std::uint32_t> out) {
    const auto colourOf = [&colours](unsigned value) { return colours[value]; };
    DecodeCodes(compression, stream, RleCanvas(out, colourOf, undefined));
}

void DecodeRleValues(DWORD compression, std::span<const std::uint8_t> stream, PixelRows<std::uint8_t> out) {
    const auto valueOf = [](unsigned value) { return static_cast<std::uint8_t>(value); };
    DecodeCodes(compression, stream, RleCanvas(out, valueOf, std::uint8_t{0}));
}

}  // namespace platform::gdi
