// The smallest lossless PNG form for a picture: colour type, bit depth and palette, found from
// its pixels, and its rows packed in that form.
#include "png_form.h"

#include <algorithm>

namespace dibtool {
namespace {

// Finds the cheapest form that loses nothing and packs pixels into it. PngFormFinder takes rows
// through AddRow, which strikes out what they rule out, and Choose turns what is left into a
// PngForm; a PngRowPacker built from that form then packs the rows. Both look colours up by SlotOf
// in open-addressed tables of kSlots entries, where 0 means free and indices are therefore stored
// plus one. Pack does not check that a pixel fits, so a form suits only the pixels it was chosen
// from, unless Settled was already true.
constexpr std::size_t kMostPaletteColours = 256;
constexpr std::size_t kSlots = 1024;  // a power of two, four times the colours kept

// The product wraps at 32 bits and the shift leaves 0 to 1023, so the shift and kSlots must change
// together.
std::size_t SlotOf(std::uint32_t argb) { return (argb * 2654435761u) >> 22; }  // the top 10 bits

std::uint32_t Argb(const std::uint8_t* bgr, const std::uint8_t* alpha, int x) {
    // Without an alpha plane each pixel counts as opaque, so finder and packer build the same key.
    const std::uint32_t a = alpha != nullptr ? alpha[x] : 255;
    return (a << 24) | (std::uint32_t{bgr[3 * x + 2]} << 16) | (std::uint32_t{bgr[3 * x + 1]} << 8) | bgr[3 * x];
}

// The fewest bits that hold this grey level exactly: 1 for 0 and 255, 2 for multiples of 0x55,
// 4 for multiples of 0x11.
int GreyDepthOf(std::uint8_t level) {
    if (level == 0 || level == 255) return 1;
    if (level % 0x55 == 0) return 2;
    if (level % 0x11 == 0) return 4;
    return 8;
}

int IndexDepthFor(std::size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

int BitsPerPixel(const PngForm& form) {
    switch (form.type) {
        case PngColourType::Grey:
        case PngColourType::Palette: return form.depth;
        case PngColourType::GreyAlpha: return 16;
        case PngColourType::Rgb: return 24;
        case PngColourType::Rgba: return 32;
    }
    return 32;
}

// Writes `value` of `depth` bits as pixel x of a row packed high bits first.
void PutPacked(std::uint8_t* row, int x, int depth, unsigned value) {
    const int perByte = 8 / depth;
    // Pixel 1 at 2 bits gets shift 8 - 2 * 2 = 4, the second pair from the top.
    const int shift = 8 - depth * (x % perByte + 1);
    // The first pixel of a byte clears it, so pixels must be put from left to right; unused bits
    // at the end of a row stay zero.
    if (x % perByte == 0) row[x / perByte] = 0;
    row[x / perByte] = static_cast<std::uint8_t>(row[x / perByte] | (value << shift));
}

}  // namespace

PngFormFinder::PngFormFinder(bool hasAlpha) : has_alpha_(hasAlpha), slots_(kSlots, 0) {}

bool PngFormFinder::Remember(std::uint32_t argb) {
    // The probe ends because AddRow stops calling after the 257th colour, which leaves most of the
    // 1024 slots free. That colour is still stored, but returns false.
    for (std::size_t slot = SlotOf(argb);; slot = (slot + 1) % kSlots) {
        if (slots_[slot] == 0) {
            colours_.push_back(argb);
            slots_[slot] = static_cast<std::uint32_t>(colours_.size());
            return colours_.size() <= kMostPaletteColours;
        }
        if (colours_[slots_[slot] - 1] == argb) return true;
    }
}

void PngFormFinder::AddRow(const std::uint8_t* bgr, const std::uint8_t* alpha, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t argb = Argb(bgr, alpha, x);
        // Runs of one colour skip all the tests. have_last_ is needed because last_ starts at 0,
        // which is also a possible pixel.
        if (have_last_ && argb == last_) continue;
        last_ = argb;
        have_last_ = true;
        const auto blue = static_cast<std::uint8_t>(argb);
        if (grey_ && (blue != ((argb >> 8) & 0xFF) || blue != ((argb >> 16) & 0xFF))) grey_ = false;
        // The largest depth holds the smaller ones' levels too: 0x55 needs 2 bits, and at 4 bits
        // it is 5 * 0x11.
        if (grey_) grey_depth_ = std::max(grey_depth_, GreyDepthOf(blue));
        if ((argb >> 24) != 255) translucent_ = true;
        if (!too_many_ && !Remember(argb)) too_many_ = true;
    }
}

// Too many colours rule out a palette and one coloured pixel rules out both grey forms. Only alpha
// can still matter: while has_alpha_ is set and all pixels were opaque, RGB may yet become RGBA.
bool PngFormFinder::Settled() const { return too_many_ && !grey_ && (translucent_ || !has_alpha_); }

PngForm PngFormFinder::Choose() const {
    std::vector<PngForm> candidates;
    if (grey_) {
        candidates.push_back(translucent_ ? PngForm{PngColourType::GreyAlpha, 8, {}, 0}
                                          : PngForm{PngColourType::Grey, grey_depth_, {}, 0});
    }
    if (!too_many_) {
        PngForm palette{PngColourType::Palette, IndexDepthFor(colours_.size()), colours_, 0};
        // tRNS lists the entries from the first up to the last translucent one: those go first.
        std::stable_partition(palette.palette.begin(), palette.palette.end(),
                              [](std::uint32_t argb) { return (argb >> 24) != 255; });
        // After the partition this count is also the length of the translucent run at the front.
        palette.translucent = static_cast<std::size_t>(std::count_if(
            palette.palette.begin(), palette.palette.end(), [](std::uint32_t argb) { return (argb >> 24) != 255; }));
        // A palette can beat grey: levels 0 and 7 alone need 8 bits as grey but 1 bit as indices.
        candidates.push_back(std::move(palette));
    }
    // True colour holds any picture, so there is always a candidate for min_element to find.
    candidates.push_back(PngForm{translucent_ ? PngColourType::Rgba : PngColourType::Rgb, 8, {}, 0});
    // The first of the fewest bits: grey before palette before true colour.
    return *std::min_element(candidates.begin(), candidates.end(),
                             [](const PngForm& a, const PngForm& b) { return BitsPerPixel(a) < BitsPerPixel(b); });
}

PngRowPacker::PngRowPacker(const PngForm& form) : form_(form) {
    if (form_.type != PngColourType::Palette) return;
    keys_.assign(kSlots, 0);
    indices_.assign(kSlots, 0);
    for (std::size_t i = 0; i < form_.palette.size(); ++i) {
        std::size_t slot = SlotOf(form_.palette[i]);
        while (indices_[slot] != 0) slot = (slot + 1) % kSlots;
        keys_[slot] = form_.palette[i];
        // The index plus one reaches 256, which is why indices_ holds 16-bit values.
        indices_[slot] = static_cast<std::uint16_t>(i + 1);
    }
}

std::uint8_t PngRowPacker::IndexOf(std::uint32_t argb) const {
    for (std::size_t slot = SlotOf(argb); indices_[slot] != 0; slot = (slot + 1) % kSlots) {
        if (keys_[slot] == argb) return static_cast<std::uint8_t>(indices_[slot] - 1);
    }
    return 0;  // not reached: the palette was made from these pixels
}

std::size_t PngRowPacker::RowBytes(int width) const {
    // Rounds up to whole bytes: 5 pixels at 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(BitsPerPixel(form_)) + 7) / 8;
}

void PngRowPacker::Pack(const std::uint8_t* bgr, const std::uint8_t* alpha, int width, std::uint8_t* out) const {
    switch (form_.type) {
        case PngColourType::Grey:
            if (form_.depth == 8) {
                for (int x = 0; x < width; ++x) out[x] = bgr[3 * x];
            } else {
                // The scale is 255, 85 or 17 for 1, 2 or 4 bits. The finder chose a depth whose
                // levels are multiples of it, so the division is exact: 170 / 85 = 2.
                const unsigned scale = 255u / ((1u << form_.depth) - 1);
                for (int x = 0; x < width; ++x) PutPacked(out, x, form_.depth, bgr[3 * x] / scale);
            }
            break;
        case PngColourType::Palette: {
            std::uint32_t last = 0;
            std::uint8_t lastIndex = 0;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t argb = Argb(bgr, alpha, x);
                // A run of one colour is looked up once; x == 0 forces the first lookup, as `last`
                // starts at a value a pixel may have.
                if (x == 0 || argb != last) lastIndex = IndexOf(argb);
                last = argb;
                if (form_.depth == 8) {
                    out[x] = lastIndex;
                } else {
                    PutPacked(out, x, form_.depth, lastIndex);
                }
            }
            break;
        }
        case PngColourType::GreyAlpha:
            for (int x = 0; x < width; ++x) {
                out[2 * x] = bgr[3 * x];
                out[2 * x + 1] = alpha != nullptr ? alpha[x] : 255;
            }
            break;
        case PngColourType::Rgb:
            for (int x = 0; x < width; ++x) {
                // PNG stores red first, while the rows come in blue first.
                out[3 * x] = bgr[3 * x + 2], out[3 * x + 1] = bgr[3 * x + 1], out[3 * x + 2] = bgr[3 * x];
            }
            break;
        case PngColourType::Rgba:
            for (int x = 0; x < width; ++x) {
                out[4 * x] = bgr[3 * x + 2], out[4 * x + 1] = bgr[3 * x + 1], out[4 * x + 2] = bgr[3 * x];
                out[4 * x + 3] = alpha != nullptr ? alpha[x] : 255;
            }
            break;
    }
}

}  // namespace dibtool
