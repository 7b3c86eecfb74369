// GDI objects by handle, the stock objects, and the object calls of the API.
#include "gdi/objects.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "core/calls.h"
#include "core/handles.h"

using platform::core::Call;

namespace platform::gdi {
namespace {

// Keeps bitmaps, brushes and palettes in one handle table per type, all numbered from the shared
// object handles, with the stock objects in separate maps beside them. A lookup tries the table
// first and then the stock map, so callers treat both kinds alike. New objects start with a lock
// count of zero, selection raises it, and deletion goes ahead only while it is zero. The exported
// calls each pass EnterCall first and return their failure value when it refuses.
template <class Entry>
core::HandleTable<Entry>& Table(core::HandleKind kind) {
    // One static exists per Entry type, so the kind counts only on the first call for that type;
    // later calls get the same table back.
    static core::HandleTable<Entry> table(kind, core::ObjectHandles());
    return table;
}

core::HandleTable<Bitmap>& Bitmaps() { return Table<Bitmap>(core::HandleKind::Bitmap); }
core::HandleTable<Brush>& Brushes() { return Table<Brush>(core::HandleKind::Brush); }
core::HandleTable<Palette>& Palettes() { return Table<Palette>(core::HandleKind::Palette); }

constexpr PALETTEENTRY kSystemColours[kDefaultPaletteSize] = {
    {0x00, 0x00, 0x00, 0}, {0x80, 0x00, 0x00, 0}, {0x00, 0x80, 0x00, 0}, {0x80, 0x80, 0x00, 0}, {0x00, 0x00, 0x80, 0},
    {0x80, 0x00, 0x80, 0}, {0x00, 0x80, 0x80, 0}, {0xC0, 0xC0, 0xC0, 0}, {0xC0, 0xDC, 0xC0, 0}, {0xA6, 0xCA, 0xF0, 0},
    {0xFF, 0xFB, 0xF0, 0}, {0xA0, 0xA0, 0xA4, 0}, {0x80, 0x80, 0x80, 0}, {0xFF, 0x00, 0x00, 0}, {0x00, 0xFF, 0x00, 0},
    {0xFF, 0xFF, 0x00, 0}, {0x00, 0x00, 0xFF, 0}, {0xFF, 0x00, 0xFF, 0}, {0x00, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0},
};

constexpr int kStockCount = DEFAULT_PALETTE + 1;

// The stock objects, made once with handles of the shared space.
struct StockObjects {
    // Indexed by stock number. Slots that the constructor leaves unfilled stay 0, which
    // GetStockObject hands back as its failure value.
    std::array<HGDIOBJ, kStockCount> by_number{};
    // Has no stock number, so it is kept apart from by_number and reached through DefaultBitmap.
    HBITMAP default_bitmap = 0;
    // The three maps are keyed by handle and filled only in the constructor, so pointers that
    // FindIn returns into them stay valid.
    std::unordered_map<std::uint16_t, Bitmap> bitmaps;
    std::unordered_map<std::uint16_t, Brush> brushes;
    std::unordered_map<std::uint16_t, Palette> palettes;

    StockObjects() {
        AddBrush(WHITE_BRUSH, kWhite, false);
        AddBrush(LTGRAY_BRUSH, 0xC0C0C0, false);
        AddBrush(GRAY_BRUSH, 0x808080, false);
        AddBrush(DKGRAY_BRUSH, 0x404040, false);
        AddBrush(BLACK_BRUSH, kBlack, false);
        // The black here is only a filler: the hollow flag is what makes GetObject report BS_NULL
        // instead of BS_SOLID.
        AddBrush(NULL_BRUSH, kBlack, true);
        const HPALETTE palette = core::ObjectHandles().Allocate();
        palettes.emplace(palette, Palette{{std::begin(kSystemColours), std::end(kSystemColours)}, Uncounted()});
        by_number[DEFAULT_PALETTE] = palette;
        default_bitmap = core::ObjectHandles().Allocate();
        bitmaps.emplace(default_bitmap, Bitmap{*Surface::Create(1, 1, PixelFormat::Monochrome), 0, Uncounted()});
    }
    // Nothing deletes a stock object or counts its selections.
    static core::SharedLockCount Uncounted() { return core::SharedLockCount::Uncounted(); }
    void AddBrush(int number, std::uint32_t colour, bool hollow) {
        const HBRUSH handle = core::ObjectHandles().Allocate();
        brushes.emplace(handle, Brush{colour, hollow, Uncounted()});
        by_number[static_cast<std::size_t>(number)] = handle;
    }
};

// Built on first use, which any Find call or IsStockObject triggers; that takes eight shared
// handles at once: six brushes, a palette and a bitmap.
StockObjects& Stock() {
    static StockObjects stock;
    return stock;
}

// Returns null for handle 0, for an unknown handle and for a handle of another type, so callers
// can probe one type after another. Stock and table handles come from the same allocator, and the
// stock map is consulted only when the table has no entry.
template <class Entry>
Entry* FindIn(core::HandleTable<Entry>& table, std::unordered_map<std::uint16_t, Entry>& stock, HGDIOBJ handle) {
    if (handle == 0) return nullptr;
    if (Entry* entry = table.Find(handle)) return entry;
    auto it = stock.find(handle);
    return it == stock.end() ? nullptr : &it->second;
}

// Rows of the BITMAP layout are padded to 16 bits.
std::int16_t WidthBytes(const Surface& surface) {
    // Rounds the row's bits up to whole 16-bit words, then counts two bytes for each. A monochrome
    // width of 17 gives 32 / 16 * 2 = 4 bytes; a true-colour width of 3 has 72 bits and gives 87 /
    // 16 * 2 = 10.
    const int bits = surface.IsMonochrome() ? surface.Width() : surface.Width() * 24;
    return static_cast<std::int16_t>((bits + 15) / 16 * 2);
}

// A null buffer asks for the full size, and is tested before the byte count so that the query
// works with a count of 0. Otherwise the description is cut to what the caller has room for, and
// the result is the number of bytes written.
int CopyDescription(const void* description, int size, int bytes, void* buffer) {
    if (buffer == nullptr) return size;
    if (bytes <= 0) return 0;
    const int copied = bytes < size ? bytes : size;
    std::memcpy(buffer, description, static_cast<std::size_t>(copied));
    return copied;
}

// Reads rows from the top down, each WidthBytes long, so the caller must supply that many bytes
// times the height.
void InitialiseFromRows(Surface& surface, const BYTE* bits) {
    const std::size_t stride = static_cast<std::size_t>(WidthBytes(surface));
    for (int y = 0; y < surface.Height(); ++y) {
        const BYTE* row = bits + static_cast<std::size_t>(y) * stride;
        if (surface.IsMonochrome()) {
            std::uint8_t* out = surface.MonoRow(y);
            for (int x = 0; x < surface.Width(); ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted
                // right by 5. Each pixel is stored as a 0 or 1 of its own.
                out[x] = static_cast<std::uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
            }
        } else {
            std::uint32_t* out = surface.XrgbRow(y);
            for (int x = 0; x < surface.Width(); ++x) {
                const BYTE* pixel = row + 3 * x;
                // Bytes come in the order blue, green, red: 10 20 30 in hexadecimal becomes
                // 0x302010.
                out[x] = (static_cast<std::uint32_t>(pixel[2]) << 16) | (static_cast<std::uint32_t>(pixel[1]) << 8) |
                         pixel[0];
            }
        }
    }
}

// The caller need not know the type: a shared handle is in one table at most, so no other object
// is removed.
void RemoveObject(HGDIOBJ handle) {
    Bitmaps().Remove(handle);
    Brushes().Remove(handle);
    Palettes().Remove(handle);
}

HBRUSH AddBrush(std::uint32_t colour) { return Brushes().Add(Brush{colour, false, 0}); }

}  // namespace

Bitmap* FindBitmap(HGDIOBJ handle) { return FindIn(Bitmaps(), Stock().bitmaps, handle); }
Brush* FindBrush(HGDIOBJ handle) { return FindIn(Brushes(), Stock().brushes, handle); }
Palette* FindPalette(HGDIOBJ handle) { return FindIn(Palettes(), Stock().palettes, handle); }

bool IsStockObject(HGDIOBJ handle) {
    StockObjects& stock = Stock();
    return handle != 0 &&
           (stock.bitmaps.contains(handle) || stock.brushes.contains(handle) || stock.palettes.contains(handle));
}

HBITMAP AddBitmap(Surface surface) { return Bitmaps().Add(Bitmap{std::move(surface), 0, 0}); }
HPALETTE AddPalette(std::vector<PALETTEENTRY> entries) { return Palettes().Add(Palette{std::move(entries), 0}); }

void FreeObjectsOf(HINSTANCE instance) {
    // An object with locks stays in its table, since the device context holding it still refers to
    // it by handle.
    const auto unselected = [](const auto& object) { return object.locks == 0; };
    for (HGDIOBJ handle : Bitmaps().OwnedBy(instance)) Bitmaps().RemoveIf(handle, unselected);
    for (HGDIOBJ handle : Brushes().OwnedBy(instance)) Brushes().RemoveIf(handle, unselected);
    for (HGDIOBJ handle : Palettes().OwnedBy(instance)) Palettes().RemoveIf(handle, unselected);
}

HBITMAP DefaultBitmap() { return Stock().default_bitmap; }
HPALETTE DefaultPalette() { return Stock().by_number[DEFAULT_PALETTE]; }
HBRUSH WhiteBrush() { return Stock().by_number[WHITE_BRUSH]; }

}  // namespace platform::gdi

namespace gdi = platform::gdi;

HGDIOBJ WINAPI GetStockObject(int object) {
    if (!platform::core::EnterCall(Call::GetStockObject, object)) return 0;
    if (object < 0 || object >= gdi::kStockCount) return 0;
    return gdi::Stock().by_number[static_cast<std::size_t>(object)];
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    if (!platform::core::EnterCall(Call::DeleteObject, object)) return FALSE;
    // Must come before the table lookups: stock objects are in no table and would otherwise end in
    // the FALSE for unknown handles.
    if (gdi::IsStockObject(object)) return TRUE;
    unsigned locks = 0;
    if (const gdi::Bitmap* bitmap = gdi::Bitmaps().Find(object)) {
        locks = bitmap->locks;
    } else if (const gdi::Brush* brush = gdi::Brushes().Find(object)) {
        locks = brush->locks;
    } else if (const gdi::Palette* palette = gdi::Palettes().Find(object)) {
        locks = palette->locks;
    } else {
        return FALSE;
    }
    // The caller has to select something else into the device context before the deletion can
    // succeed.
    if (locks != 0) return FALSE;
    gdi::RemoveObject(object);
    return TRUE;
}

int WINAPI GetObject(HGDIOBJ object, int bytes, void FAR* buffer) {
    if (!platform::core::EnterCall(Call::GetObject, object, bytes, buffer)) return 0;
    if (const gdi::Bitmap* bitmap = gdi::FindBitmap(object)) {
        const gdi::Surface& surface = bitmap->surface;
        // True colour is reported as 24 bits in one plane, the layout CreateBitmap accepts,
        // although the surface holds 32-bit pixels. The bits pointer is left null.
        const BITMAP description{0,
                                 static_cast<std::int16_t>(surface.Width()),
                                 static_cast<std::int16_t>(surface.Height()),
                                 gdi::WidthBytes(surface),
                                 1,
                                 static_cast<BYTE>(surface.IsMonochrome() ? 1 : 24),
                                 0};
        return gdi::CopyDescription(&description, sizeof description, bytes, buffer);
    }
    if (const gdi::Brush* brush = gdi::FindBrush(object)) {
        // The brush holds XRGB while COLORREF has red in its low byte, so 0xFF8000 is returned as
        // 0x0080FF.
        const std::uint32_t c = brush->colour;
        const LOGBRUSH description{brush->hollow ? BS_NULL : BS_SOLID,
                                   RGB(static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)), 0};
        return gdi::CopyDescription(&description, sizeof description, bytes, buffer);
    }
    if (const gdi::Palette* palette = gdi::FindPalette(object)) {
        // A palette is described by its entry count alone; the colours come from
        // GetPaletteEntries.
        const WORD entries = static_cast<WORD>(palette->entries.size());
        return gdi::CopyDescription(&entries, sizeof entries, bytes, buffer);
    }
    return 0;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
    if (!platform::core::EnterCall(Call::CreateSolidBrush, colour)) return 0;
    return gdi::AddBrush(gdi::XrgbFromColorref(colour));
}

HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void FAR* bits) {
    if (!platform::core::EnterCall(Call::CreateBitmap, width, height, planes, bitsPerPixel, bits)) return 0;
    // Only the product counts: 1 x 1 and 1 x 24 pass, while 4 x 1 gives 4 and is refused.
    const unsigned depth = static_cast<unsigned>(planes) * bitsPerPixel;
    if (depth != 1 && depth != 24) return 0;
    // Starting from black gives the bitmap defined contents when the caller passes no bits.
    std::optional<gdi::Surface> surface =
        gdi::Surface::Create(width, height, depth == 1 ? gdi::PixelFormat::Monochrome : gdi::PixelFormat::TrueColour,
                             gdi::Contents::Black, gdi::MemoryPool::Global);
    if (!surface) return 0;
    if (bits != nullptr) gdi::InitialiseFromRows(*surface, static_cast<const BYTE*>(bits));
    return gdi::AddBitmap(std::move(*surface));
}
