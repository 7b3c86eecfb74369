// Logical palettes: creation, their entries, and their selection into device contexts.
#include <cstring>

#include "core/calls.h"
#include "gdi/device_context.h"

using platform::core::Call;

namespace {
// Creates palettes from a caller's LOGPALETTE, copies their entries out and tracks which palette
// each device context has selected. CreatePalette accepts only this version number. Selection
// moves a lock from the old palette to the new one, and DeleteObject relies on that count.
constexpr WORD kPaletteVersion = 0x300;
}  // namespace

HPALETTE WINAPI CreatePalette(const LOGPALETTE FAR* palette) {
    if (!platform::core::EnterCall(Call::CreatePalette, palette)) return 0;
    // Refusing zero entries means that no palette made here is empty. The caller's array must
    // really hold palNumEntries entries, as all of them are copied.
    if (palette == nullptr || palette->palVersion != kPaletteVersion || palette->palNumEntries == 0) return 0;
    std::vector<PALETTEENTRY> entries(palette->palNumEntries);
    std::memcpy(entries.data(), palette->palPalEntry, entries.size() * sizeof(PALETTEENTRY));
    return platform::gdi::AddPalette(std::move(entries));
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT first, UINT count, PALETTEENTRY FAR* entries) {
    if (!platform::core::EnterCall(Call::GetPaletteEntries, palette, first, count, entries)) return 0;
    const platform::gdi::Palette* found = platform::gdi::FindPalette(palette);
    if (found == nullptr) return 0;
    const std::size_t size = found->entries.size();
    // Without a buffer the answer is the total count, whatever first and count say.
    if (entries == nullptr) return static_cast<UINT>(size);
    if (first >= size) return 0;
    // As first is below size, the subtraction cannot wrap. With 20 entries, first 18 and count 5,
    // two are copied.
    const std::size_t copied = count < size - first ? count : size - first;
    std::memcpy(entries, found->entries.data() + first, copied * sizeof(PALETTEENTRY));
    return static_cast<UINT>(copied);
}

// The background flag changes nothing on a true-colour screen, where every palette gets its
// exact colours.
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    if (!platform::core::EnterCall(Call::SelectPalette, dc, palette, forceBackground)) return 0;
    platform::gdi::DeviceContext* entry = platform::gdi::FindDeviceContext(dc);
    platform::gdi::Palette* selected = platform::gdi::FindPalette(palette);
    // Both handles are checked before any count changes, so a failed call leaves the selection as
    // it was.
    if (entry == nullptr || selected == nullptr) return 0;
    const HPALETTE previous = entry->palette;
    // Selecting the same palette again lowers and raises one count, leaving it unchanged.
    if (platform::gdi::Palette* old = platform::gdi::FindPalette(previous)) --old->locks;
    ++selected->locks;
    entry->palette = palette;
    return previous;
}

UINT WINAPI RealizePalette(HDC dc) {
    if (!platform::core::EnterCall(Call::RealizePalette, dc)) return GDI_ERROR;
    // Success reports 0 because no entries are remapped.
    return platform::gdi::FindDeviceContext(dc) == nullptr ? GDI_ERROR : UINT{0};
}
