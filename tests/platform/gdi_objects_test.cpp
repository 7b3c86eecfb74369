// GDI objects and device contexts: stock objects, descriptions, selection, palettes, and the
// refusal of wrong, stale and failed handles.
#include <gtest/gtest.h>

#include <functional>

#include "support/gdi_test_support.h"

using platform::testing::Call;
using platform::testing::HandleKind;

namespace {

// Checks GDI objects through the values their calls return: each test creates handles, uses them
// and hands them back. Deletion and release results are often part of the check, because an object
// still selected in a context refuses deletion. Tests that select something therefore either put
// the previous object back first or delete the context. Refusals show as a null handle, zero or
// FALSE, with RealizePalette returning GDI_ERROR instead.
class GdiObjects : public PlatformTest {};

// A failed size check does not stop the test; the caller then gets whatever was written over the
// zeroed structure.
BITMAP DescriptionOf(HBITMAP bitmap) {
    BITMAP info{};
    // The 16-bit layout takes 14 bytes: four 2-byte fields, two single bytes for planes and depth,
    // and a 4-byte pointer.
    EXPECT_EQ(GetObject(bitmap, sizeof info, &info), 14);
    return info;
}

// Stock handles belong to the system, so asking twice must give the same handle, and DeleteObject
// must leave it usable.
TEST_F(GdiObjects, StockObjectsAreStableAndOutliveDeletion) {
    const HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    const HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    const HGDIOBJ palette = GetStockObject(DEFAULT_PALETTE);
    ASSERT_NE(black, 0);
    ASSERT_NE(white, 0);
    ASSERT_NE(palette, 0);
    EXPECT_NE(black, white);
    EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
    // The indexes just outside the accepted range, one below zero and one past DEFAULT_PALETTE,
    // yield null.
    EXPECT_EQ(GetStockObject(-1), 0);
    EXPECT_EQ(GetStockObject(DEFAULT_PALETTE + 1), 0);

    LOGBRUSH brush{};
    EXPECT_EQ(GetObject(black, sizeof brush, &brush), 8);
    EXPECT_EQ(brush.lbStyle, BS_SOLID);
    EXPECT_EQ(COLORREF{brush.lbColor}, RGB(0, 0, 0));
    EXPECT_EQ(GetObject(white, sizeof brush, &brush), 8);
    EXPECT_EQ(COLORREF{brush.lbColor}, RGB(255, 255, 255));

    WORD entries = 0;
    // For a palette GetObject gives only the number of entries, as one WORD, hence 2 bytes. The
    // colours need GetPaletteEntries.
    EXPECT_EQ(GetObject(palette, sizeof entries, &entries), 2);
    EXPECT_EQ(entries, 20);
    PALETTEENTRY colours[20]{};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 20, colours), 20);
    // A sum of zero means all three components are zero, so the first entry is black. In the next
    // line the AND is 255 only if each component is 255, so the last is white.
    EXPECT_EQ(colours[0].peRed + colours[0].peGreen + colours[0].peBlue, 0);
    EXPECT_EQ(colours[19].peRed & colours[19].peGreen & colours[19].peBlue, 255);

    // Deleting a stock object succeeds and changes nothing.
    EXPECT_TRUE(DeleteObject(black));
    // The handle was just passed to DeleteObject, so a full description here shows that the brush
    // is still there.
    EXPECT_EQ(GetObject(black, sizeof brush, &brush), 8);
}

TEST_F(GdiObjects, GetObjectDescribesBitmaps) {
    struct Case {
        int width, height;
        UINT bitsPerPixel;
        std::int16_t widthBytes;
    };
    // Rows are padded to whole 16-bit words, not to the 4 bytes of a DIB. 17 pixels of 1 bit need
    // 3 bytes and take 4; 5 pixels of 24 bits need 15 and take 16; 2 pixels need 6 and stay at 6,
    // where a DIB row would take 8.
    for (const Case& c : {Case{17, 3, 1, 4}, Case{16, 1, 1, 2}, Case{5, 2, 24, 16}, Case{2, 7, 24, 6}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bitsPerPixel);
        const HBITMAP bitmap = CreateBitmap(c.width, c.height, 1, c.bitsPerPixel, nullptr);
        ASSERT_NE(bitmap, 0);
        const BITMAP info = DescriptionOf(bitmap);
        EXPECT_EQ(info.bmType, 0);
        EXPECT_EQ(info.bmWidth, c.width);
        EXPECT_EQ(info.bmHeight, c.height);
        EXPECT_EQ(info.bmWidthBytes, c.widthBytes);
        EXPECT_EQ(info.bmPlanes, 1);
        EXPECT_EQ(info.bmBitsPixel, c.bitsPerPixel);
        EXPECT_EQ(DWORD{info.bmBits}, 0u);
        // A short buffer gets the first bytes only; no buffer asks for the size.
        BYTE prefix[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        // Three bytes cover the 2-byte bmType and the low byte of bmWidth. The fourth must keep
        // its 0xAA, which shows that nothing is written past the given length.
        EXPECT_EQ(GetObject(bitmap, 3, prefix), 3);
        EXPECT_EQ(prefix[2], static_cast<BYTE>(c.width));
        EXPECT_EQ(prefix[3], 0xAA);
        EXPECT_EQ(GetObject(bitmap, 0, nullptr), 14);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST_F(GdiObjects, BitmapFormatsFollowTheContext) {
    const HDC screen = GetDC(0);
    const HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(screen, 0);
    ASSERT_NE(memory, 0);
    const HBITMAP colour = CreateCompatibleBitmap(screen, 4, 3);
    // A fresh memory context holds a 1 x 1 monochrome bitmap, so bitmaps made to match it are
    // monochrome too.
    const HBITMAP mono = CreateCompatibleBitmap(memory, 4, 3);
    EXPECT_EQ(DescriptionOf(colour).bmBitsPixel, 24);
    EXPECT_EQ(DescriptionOf(mono).bmBitsPixel, 1);

    // SelectObject returns the bitmap it replaces, which is the only way this test gets hold of
    // the initial one.
    const HGDIOBJ initial = SelectObject(memory, colour);
    const BITMAP first = DescriptionOf(initial);
    EXPECT_EQ(first.bmWidth, 1);
    EXPECT_EQ(first.bmHeight, 1);
    EXPECT_EQ(first.bmBitsPixel, 1);
    // The same call on the same context now gives 24 bits, since the format follows the bitmap
    // selected at that moment.
    const HBITMAP matching = CreateCompatibleBitmap(memory, 2, 2);
    EXPECT_EQ(DescriptionOf(matching).bmBitsPixel, 24);

    // The initial bitmap goes back first; while colour is selected, its deletion below would be
    // refused.
    EXPECT_EQ(SelectObject(memory, initial), colour);
    for (HBITMAP bitmap : {colour, mono, matching}) EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

// Follows one bitmap, brush and palette through selection, refused deletion, deselection and
// successful deletion.
TEST_F(GdiObjects, SelectedObjectsCannotBeDeleted) {
    const HDC dc = CreateCompatibleDC(0);
    const HDC other = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    const HPALETTE palette = gdi_test::MakePalette("rgb");

    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    const HPALETTE oldPalette = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(oldPalette, GetStockObject(DEFAULT_PALETTE));
    // One lock of each kind is expected although the second context still has its own initial
    // bitmap, brush and palette, so those defaults are not counted.
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::Bitmap), 1u);
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::Brush), 1u);
    EXPECT_EQ(platform::testing::HeldLocks(HandleKind::Palette), 1u);

    // One context at a time holds a bitmap.
    EXPECT_EQ(SelectObject(other, bitmap), 0);
    for (HGDIOBJ object : {HGDIOBJ{bitmap}, HGDIOBJ{brush}, HGDIOBJ{palette}}) EXPECT_FALSE(DeleteObject(object));

    // Each call returns the test's own object, which shows that the refused deletions left the
    // selections as they were.
    EXPECT_EQ(SelectObject(dc, oldBitmap), bitmap);
    EXPECT_EQ(SelectObject(dc, oldBrush), brush);
    EXPECT_EQ(SelectPalette(dc, oldPalette, FALSE), palette);
    for (HGDIOBJ object : {HGDIOBJ{bitmap}, HGDIOBJ{brush}, HGDIOBJ{palette}}) EXPECT_TRUE(DeleteObject(object));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(other));
}

// Nothing is put back before DeleteDC, so the later deletions succeed only if deleting the context
// releases what it held.
TEST_F(GdiObjects, DeletingAContextGivesUpItsSelections) {
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 24, nullptr);
    const HPALETTE palette = gdi_test::MakePalette("rg");
    SelectObject(dc, bitmap);
    SelectPalette(dc, palette, FALSE);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(palette));
}

TEST_F(GdiObjects, PalettesKeepTheirEntries) {
    const HPALETTE palette = gdi_test::MakePalette("rgbyc");
    ASSERT_NE(palette, 0);
    struct Case {
        UINT first, count, copied;
    };
    // The copied number is the count cut to what remains after first: from entry 3 of 5, a request
    // for 10 gives 2. Starting at 5, just past the end, gives 0.
    for (const Case& c : {Case{0, 5, 5}, Case{1, 2, 2}, Case{3, 10, 2}, Case{5, 1, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        PALETTEENTRY entries[8]{};
        EXPECT_EQ(GetPaletteEntries(palette, c.first, c.count, entries), c.copied);
        for (UINT i = 0; i < c.copied; ++i) {
            const std::uint32_t expected = gdi_test::ColourOf("rgbyc"[c.first + i]);
            // Expected colours are 0xRRGGBB numbers, so red goes into the high byte, unlike in a
            // COLORREF.
            EXPECT_EQ((entries[i].peRed << 16) | (entries[i].peGreen << 8) | entries[i].peBlue, expected);
        }
        // The entry after the last one copied must still be zero. At most 5 are copied, so this
        // index stays inside the 8 entries.
        EXPECT_EQ(entries[c.copied].peRed | entries[c.copied].peGreen | entries[c.copied].peBlue, 0);
    }
    // Without a buffer the call reports the size of the palette, whereas a count of 0 with a
    // buffer gave 0 above.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 5);
    EXPECT_TRUE(DeleteObject(palette));

    // Only the version is wrong here, as 0x300 is required; the next structure has the right
    // version but no entries.
    LOGPALETTE wrongVersion{0x200, 1, {{1, 2, 3, 0}}};
    LOGPALETTE empty{0x300, 0, {{1, 2, 3, 0}}};
    EXPECT_EQ(CreatePalette(&wrongVersion), 0);
    EXPECT_EQ(CreatePalette(&empty), 0);
    EXPECT_EQ(CreatePalette(nullptr), 0);
}

TEST_F(GdiObjects, PalettesAreSelectedAndPutBack) {
    const HDC screen = GetDC(0);
    const HPALETTE first = gdi_test::MakePalette("r");
    const HPALETTE second = gdi_test::MakePalette("g");
    // Each SelectPalette returns the palette selected before it, so the results form a chain:
    // default, first, second. Ending on the default frees both for deletion.
    EXPECT_EQ(SelectPalette(screen, first, FALSE), GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(screen), 0);
    EXPECT_EQ(SelectPalette(screen, second, TRUE), first);
    EXPECT_EQ(SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE), second);
    EXPECT_EQ(RealizePalette(0), GDI_ERROR);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(second));
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

TEST_F(GdiObjects, WrongKindsAndStaleHandlesAreRefused) {
    const HDC dc = CreateCompatibleDC(0);
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    const HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    const HPALETTE palette = gdi_test::MakePalette("r");
    const HBITMAP stale = CreateBitmap(1, 1, 1, 1, nullptr);
    const HDC staleDc = CreateCompatibleDC(0);
    // These go last among the GDI set-up, and the creations further down are expected to fail, so
    // no later GDI object here can take over the stale handle values.
    ASSERT_TRUE(DeleteObject(stale));
    ASSERT_TRUE(DeleteDC(staleDc));
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);

    EXPECT_EQ(SelectObject(dc, palette), 0) << "palettes go through SelectPalette";
    EXPECT_EQ(SelectObject(dc, block), 0);
    EXPECT_EQ(SelectObject(dc, stale), 0);
    EXPECT_EQ(SelectObject(bitmap, brush), 0);
    EXPECT_EQ(SelectObject(staleDc, brush), 0);
    EXPECT_EQ(SelectObject(screen, bitmap), 0) << "bitmaps go into memory contexts only";
    EXPECT_EQ(SelectPalette(dc, brush, FALSE), 0);
    EXPECT_EQ(SelectPalette(brush, palette, FALSE), 0);
    EXPECT_FALSE(DeleteObject(stale));
    EXPECT_FALSE(DeleteObject(dc));
    EXPECT_FALSE(DeleteObject(block));
    EXPECT_FALSE(DeleteObject(0));
    EXPECT_FALSE(DeleteDC(bitmap));
    EXPECT_FALSE(DeleteDC(staleDc));
    EXPECT_FALSE(DeleteDC(screen)) << "screen contexts go back with ReleaseDC";
    EXPECT_EQ(ReleaseDC(0, dc), 0);
    EXPECT_EQ(ReleaseDC(0, bitmap), 0);
    // A null buffer is a valid size query and gives 14 for a live bitmap, so the 0 comes from the
    // handle, not from the missing buffer.
    EXPECT_EQ(GetObject(dc, 14, nullptr), 0);
    EXPECT_EQ(GetObject(stale, 14, nullptr), 0);
    EXPECT_EQ(GetPaletteEntries(brush, 0, 1, nullptr), 0);
    EXPECT_EQ(CreateCompatibleDC(bitmap), 0);
    EXPECT_EQ(CreateCompatibleBitmap(staleDc, 1, 1), 0);
    EXPECT_EQ(GetDC(0x1234), 0) << "no windows yet";

    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), 0);
    // Deletion succeeds only for objects selected nowhere, so this also shows that no refused call
    // above selected one of them after all.
    for (HGDIOBJ object : {HGDIOBJ{bitmap}, HGDIOBJ{brush}, HGDIOBJ{palette}}) EXPECT_TRUE(DeleteObject(object));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

TEST_F(GdiObjects, BitmapsOfOtherFormatsOrSizesAreRefused) {
    struct Case {
        int width, height;
        UINT planes, bitsPerPixel;
    };
    // In turn: unsupported depth, several planes, unsupported depth, zero width, zero height,
    // negative width, and a width one above the 16-bit limit of 32767. In the last case both sides
    // fit, but rows of 98302 bytes times 32767 come to about 3.2 billion bytes.
    for (const Case& c : {Case{1, 1, 1, 8}, Case{1, 1, 4, 1}, Case{1, 1, 1, 32}, Case{0, 1, 1, 1}, Case{1, 0, 1, 24},
                          Case{-1, 1, 1, 1}, Case{32768, 1, 1, 1}, Case{32767, 32767, 1, 24}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.planes << "x" << c.bitsPerPixel);
        EXPECT_EQ(CreateBitmap(c.width, c.height, c.planes, c.bitsPerPixel, nullptr), 0);
    }
}

TEST_F(GdiObjects, EveryCreationCanBeMadeToFail) {
    // Taken before any failure is set up, because GetDC is itself one of the cases and the
    // compatible bitmap needs a working context.
    const HDC screen = GetDC(0);
    const struct {
        Call call;
        std::function<HANDLE()> create;
    } cases[] = {
        {Call::CreateCompatibleDC, [] { return CreateCompatibleDC(0); }},
        {Call::GetDC, [] { return GetDC(0); }},
        {Call::CreateBitmap, [] { return CreateBitmap(2, 2, 1, 1, nullptr); }},
        {Call::CreateCompatibleBitmap, [screen] { return CreateCompatibleBitmap(screen, 2, 2); }},
        {Call::CreateSolidBrush, [] { return CreateSolidBrush(RGB(1, 1, 1)); }},
        {Call::CreatePalette, [] { return gdi_test::MakePalette("rg"); }},
        {Call::GetStockObject, [] { return GetStockObject(BLACK_BRUSH); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::testing::CallName(c.call));
        // Calls are reset for each case, so that neither earlier calls nor the previous case's
        // failure carry over into this one.
        platform::testing::ResetCalls();
        platform::testing::FailCall(c.call, 1);
        EXPECT_EQ(c.create(), 0);
    }
    // The context obtained at the start must still be valid after the forced failures, including
    // that of GetDC.
    EXPECT_EQ(ReleaseDC(0, screen), 1);
}

}  // namespace
