// The colour table of a DIB capture and its nearest-colour search.
#include "gdi/capture_colours.h"

#include <algorithm>
#include <utility>

namespace platform::gdi {
namespace {

// Builds a capture's colour table and maps pixels to the value of the nearest colour in it,
// remembering each answer. The constructor fills the table and enters its colours in a hash table
// held in keys_ and values_. Value and MapRow mask a pixel to its key and go through ValueOf,
// which searches the colours only when the key is not yet stored. Lookups therefore change the
// object, and threads must not share one without a lock.
constexpr std::size_t kStandardColourIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19};

}  // namespace

CaptureColours::CaptureColours(const Palette& palette, bool isDefault, WORD bitCount, std::size_t entries, UINT usage)
    : usage_(usage) {
    std::vector<std::uint32_t> offered;
    if (usage == DIB_RGB_COLORS && isDefault && bitCount == 1) {
        offered = {kBlack, kWhite};
    } else if (usage == DIB_RGB_COLORS && isDefault && bitCount == 4) {
        // Values 0 to 7 take the same palette entries, while value 8 takes entry 12: entries 8 to
        // 11 are passed over.
        for (std::size_t index : kStandardColourIndices) offered.push_back(XrgbFromEntry(palette.entries[index]));
    } else {
        for (const PALETTEENTRY& entry : palette.entries) offered.push_back(XrgbFromEntry(entry));
    }
    // Values beyond what is on offer stand for black but are never chosen.
    usable_ = std::min(entries, offered.size());
    colours_.assign(entries, kBlack);
    std::copy_n(offered.begin(), usable_, colours_.begin());
    Resize(kFirstSlots);
    // A colour that appears twice is found at its first value, as the nearest search would.
    for (std::size_t value = 0; value < usable_; ++value) {
        const std::uint32_t key = colours_[value] & kColourBits;
        const std::size_t slot = SlotOf(key);
        // A slot already taken means that a lower value has this colour, and that one stays.
        if (keys_[slot] == kEmptySlot) Add(slot, key, static_cast<std::uint8_t>(value));
    }
}

std::uint8_t CaptureColours::Value(std::uint32_t colour) { return ValueOf(colour & kColourBits); }

void CaptureColours::MapRow(const std::uint32_t* pixels, std::size_t count, std::uint8_t* values) {
    // Neighbouring pixels mostly share a colour.
    std::uint32_t lastKey = kEmptySlot;
    std::uint8_t lastValue = 0;
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t key = pixels[x] & kColourBits;
        // lastKey starts as kEmptySlot, which must differ from every masked colour; otherwise the
        // first pixel could get value 0 without a lookup.
        if (key != lastKey) {
            lastKey = key;
            lastValue = ValueOf(key);
        }
        values[x] = lastValue;
    }
}

std::uint8_t CaptureColours::ValueOf(std::uint32_t key) {
    const std::size_t slot = SlotOf(key);
    if (keys_[slot] == key) [[likely]]
        return values_[slot];
    return AddNearest(slot, key);
}

[[gnu::noinline]] std::uint8_t CaptureColours::AddNearest(std::size_t slot, std::uint32_t key) {
    // The search leaves the hash table alone, so the slot found by the caller is still right for
    // Add.
    const std::uint8_t value = Nearest(key);
    Add(slot, key, value);
    return value;
}

// Probes linearly and returns the slot that holds the key, or the empty one where it belongs. The
// mask needs a power of two as the table size, and the loop needs an empty slot to end on, which
// Add's growth rule provides.
std::size_t CaptureColours::SlotOf(std::uint32_t key) const {
    std::size_t slot = Home(key, hash_shift_);
    while (keys_[slot] != key && keys_[slot] != kEmptySlot) slot = (slot + 1) & (keys_.size() - 1);
    return slot;
}

void CaptureColours::Add(std::size_t slot, std::uint32_t key, std::uint8_t value) {
    // Stored before the table may grow, because Resize moves the keys and `slot` would then be out
    // of date. With 16 slots the ninth key brings growth to 32, as 18 is more than 16.
    keys_[slot] = key;
    values_[slot] = value;
    // Kept at most half full, so that probes stay short.
    if (++used_ * 2 > keys_.size()) Resize(keys_.size() * 2);
}

void CaptureColours::Resize(std::size_t slots) {
    const std::vector<std::uint32_t> oldKeys = std::exchange(keys_, std::vector<std::uint32_t>(slots, kEmptySlot));
    const std::vector<std::uint8_t> oldValues = std::exchange(values_, std::vector<std::uint8_t>(slots, 0));
    // Ends as 32 less the base-2 logarithm of the size: 256 slots take eight halvings and give 24.
    // It has to be set before SlotOf places the old keys below.
    hash_shift_ = 32;
    for (std::size_t size = slots; size > 1; size /= 2) --hash_shift_;
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldKeys[i] == kEmptySlot) continue;
        const std::size_t slot = SlotOf(oldKeys[i]);
        keys_[slot] = oldKeys[i];
        values_[slot] = oldValues[i];
    }
}

std::uint8_t CaptureColours::Nearest(std::uint32_t colour) const {
    std::uint8_t best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < usable_; ++i) {
        const long distance = Distance(colour, colours_[i]);
        // The strict comparison keeps the lowest value on a tie. A negative bestDistance means
        // none yet, and with no usable colour the result is 0.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

long CaptureColours::Distance(std::uint32_t a, std::uint32_t b) {
    long sum = 0;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        // Converted to signed before subtracting, so that a darker channel gives a negative
        // difference. The channels weigh the same: from 0x000000 to 0x010203 is 9 + 4 + 1 = 14,
        // and the largest sum is 195075.
        const long difference = static_cast<long>((a >> shift) & 0xFFu) - static_cast<long>((b >> shift) & 0xFFu);
        sum += difference * difference;
    }
    return sum;
}

}  // namespace platform::gdi
