// The colours a DIB capture's pixel values stand for, and the nearest of them for any colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/objects.h"

namespace platform::gdi {

// The colours on offer come from the palette selected into the device context: its first
// entries (black beyond its end), except that the default palette gives black and white at 1 bit
// and the 16 standard colours at 4 bits. Each colour takes the nearest of them (least squared RGB
// distance, the lowest value on a tie). Colours seen before, the table's own above all, are found
// in an open-addressing hash table keyed by the 24 colour bits; only a colour met for the first
// time is searched for.
class CaptureColours {
public:
    CaptureColours(const Palette& palette, bool isDefault, WORD bitCount, std::size_t entries, UINT usage);

    const std::vector<std::uint32_t>& Colours() const { return colours_; }
    // Whether every pixel takes the same value under both.
    bool MapsLike(const CaptureColours& other) const {
        return usable_ == other.usable_ && usage_ == other.usage_ && colours_ == other.colours_;
    }

    // The value of the nearest colour on offer.
    std::uint8_t Value(std::uint32_t colour);
    // The values of `count` XRGB pixels.
    void MapRow(const std::uint32_t* pixels, std::size_t count, std::uint8_t* values);

private:
    static constexpr std::uint32_t kColourBits = 0x00FFFFFF;
    static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;  // no key has bits above the colour
    // Few of 256 colours miss their home slot, and the table still fits the first-level cache.
    static constexpr std::size_t kFirstSlots = 4096;

    static std::size_t Home(std::uint32_t key, unsigned shift) { return (key * 0x9E3779B1u) >> shift; }
    std::uint8_t ValueOf(std::uint32_t key);
    std::uint8_t AddNearest(std::size_t slot, std::uint32_t key);
    // The slot holding `key`, or the empty one where it belongs (linear probing).
    std::size_t SlotOf(std::uint32_t key) const;
    void Add(std::size_t slot, std::uint32_t key, std::uint8_t value);
    void Resize(std::size_t slots);
    std::uint8_t Nearest(std::uint32_t colour) const;
    static long Distance(std::uint32_t a, std::uint32_t b);

    UINT usage_;
    std::vector<std::uint32_t> colours_;
    std::size_t usable_ = 1;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint8_t> values_;
    std::size_t used_ = 0;
    unsigned hash_shift_ = 32;
};

}  // namespace platform::gdi
