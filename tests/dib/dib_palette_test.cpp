// DibMakePalette and DibRebuildColorTable: which entries a palette gets from a table, and which
// bytes of a table are rewritten from a palette, in both forms.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_pictures.h"
#include "support/platform_fixture.h"

namespace {

using namespace dib_images;
using platform::testing::Call;

// Checks both directions between colour tables and palettes: DibMakePalette builds a palette from
// the table behind a header, and DibRebuildColorTable overwrites the table inside a global block
// from a palette. The table-driven tests build a DIB as bytes, call the operation and compare with
// bytes worked out separately by EntriesFromQuads or by the loop in the rebuild test. Patterned
// bytes around the rewritten range make a write outside it visible. The remaining tests look at
// byte order, the working memory, the way back from indices to colours, and refusals that must
// leave the block as it was.
class DibPaletteTest : public PlatformTest {};

// A palette's entries as bytes: red, green, blue, flags for each.
Bytes EntriesOf(HPALETTE palette) {
    // Asked for no entries and given no buffer, GetPaletteEntries returns the palette's entry
    // count, which sizes the vector at four bytes per entry for the second call.
    Bytes entries(4 * std::size_t{GetPaletteEntries(palette, 0, 0, nullptr)});
    GetPaletteEntries(palette, 0, static_cast<UINT>(entries.size() / 4),
                      reinterpret_cast<PALETTEENTRY*>(entries.data()));
    return entries;
}

// The palette entries that a table of RGBQUADs stands for: red, green, blue, flags 0.
Bytes EntriesFromQuads(const Bytes& table, std::size_t count) {
    Bytes entries;
    for (std::size_t i = 0; i < count; ++i) {
        // An RGBQUAD is stored blue, green, red, reserved, while a PALETTEENTRY begins with red,
        // so the outer two colours swap and the reserved byte is replaced by flags 0.
        entries.insert(entries.end(), {table[4 * i + 2], table[4 * i + 1], table[4 * i], 0});
    }
    return entries;
}

struct MakeCase {
    const char* name;
    Info info;
    std::size_t table_entries;    // entries of pattern colours behind the header
    std::size_t palette_entries;  // 0: no palette
};

TEST_F(DibPaletteTest, MakePaletteTakesTheTablesColoursInOrder) {
    // The count comes from biClrUsed if that is not 0, otherwise from the bit count, where 0 bits
    // give 1 << 0 = 1 colour. The last two cases surround the limit of the working block: 8 + 4 *
    // 16381 = 65532 still fits a 16-bit size, 8 + 4 * 16382 = 65536 does not.
    const MakeCase cases[] = {
        {"1 bit", {.bitCount = 1}, 2, 2},
        {"4 bits", {.bitCount = 4}, 16, 16},
        {"8 bits", {.bitCount = 8}, 256, 256},
        {"8 bits, biClrUsed 3", {.bitCount = 8, .clrUsed = 3}, 256, 3},
        {"bit count 0", {.bitCount = 0}, 4, 1},
        {"biClrUsed 65536 is no colour", {.bitCount = 8, .clrUsed = 65536}, 256, 0},
        {"24 bits without a table", {.bitCount = 24}, 0, 0},
        {"24 bits with a 20-entry table", {.bitCount = 24, .clrUsed = 20}, 20, 20},
        {"biSize 60: the table follows the extra header bytes", {.size = 60, .bitCount = 4}, 16, 16},
        {"16381 colours: the largest working block", {.bitCount = 24, .clrUsed = 16381}, 16381, 16381},
        {"16382 colours: the working block would not fit", {.bitCount = 24, .clrUsed = 16382}, 16382, 0},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table may hold more entries than the palette should get: with biClrUsed 3 there are
        // 256, and taking too many would show in the comparison.
        const Bytes table = Pattern(4 * c.table_entries, 9);  // reserved bytes not 0: never read
        Bytes dib = InfoHeader(c.info);
        Append(dib, table);
        const Bytes before = dib;
        const HPALETTE palette = DibMakePalette(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
        EXPECT_EQ(dib, before) << "the DIB is only read";
        if (c.palette_entries == 0) {
            EXPECT_EQ(palette, 0);
            continue;
        }
        ASSERT_NE(palette, 0);
        EXPECT_EQ(EntriesOf(palette), EntriesFromQuads(table, c.palette_entries));
        DeleteObject(palette);
    }
    // The working block has to be freed on each path, including the cases that give no palette.
    EXPECT_EQ(platform::testing::CallCount(Call::LocalAlloc), platform::testing::CallCount(Call::LocalFree));
}

TEST_F(DibPaletteTest, MakePaletteEntryByteOrderAndWorkingBlock) {
    Bytes dib = InfoHeader({.bitCount = 8, .clrUsed = 3});
    Append(dib, {0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8});
    platform::testing::StartRecording();
    const HPALETTE palette = DibMakePalette(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
    platform::testing::StopRecording();
    ASSERT_NE(palette, 0);
    // The first quad, 10 20 30 FF in hexadecimal, comes out as 30 20 10 with flags 0: red and blue
    // change places and the reserved FF is dropped.
    EXPECT_EQ(Slice(EntriesOf(palette), 0, 4), (Bytes{0x30, 0x20, 0x10, 0}));
    // Fixed, zero-filled local memory of 8 + 4 bytes per colour.
    const auto allocations = platform::testing::RecordedCallsOf(Call::LocalAlloc);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].args, (std::vector<std::int64_t>{0x0040, 8 + 4 * 3}));
    DeleteObject(palette);
    EXPECT_EQ(DibMakePalette(nullptr), 0);
}

// A palette of n pattern colours, flags 0x04 on every entry.
HPALETTE PatternPalette(std::size_t n) {
    // Lays out a LOGPALETTE by hand: a 16-bit version, a 16-bit count, then four bytes per entry.
    // The caller owns the palette. The flags are not 0 so that copying them into a table's
    // reserved byte would be noticed.
    Bytes bytes;
    Put16(bytes, 0x300);
    Put16(bytes, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // The seed is a single byte, so from entry 256 on the colours repeat those from entry 0; n
        // may still be larger, as in the 300-entry case.
        const Bytes colour = Pattern(3, static_cast<std::uint8_t>(i));
        bytes.insert(bytes.end(), {colour[0], colour[1], colour[2], 0x04});
    }
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

// Indices take two bytes per entry and colours four, so the same number of rewritten entries
// covers half as many bytes in the index form.
enum class Form { Indices, Colours, Unchanged };

struct RebuildCase {
    const char* name;
    Info info;
    std::size_t table_entries;
    std::optional<std::size_t> palette_entries;  // nothing: palette 0, the stock default
    UINT usage;
    Form form;
    std::size_t rewritten;  // entries rewritten from the start of the table
};

TEST_F(DibPaletteTest, RebuildColorTableRewritesOnlyWhatThePaletteAndFormName) {
    // In the colour form the rewritten count is limited by the table, the palette and 256; in the
    // index form the palette does not limit it. With biClrUsed 300, colours stop after 256 entries
    // although the palette has 300, while indices run to 299 although that palette has 256.
    const RebuildCase cases[] = {
        {"usage 0: colours", {.bitCount = 8}, 256, 256, DIB_RGB_COLORS, Form::Colours, 256},
        {"usage 2: colours as for usage 0", {.bitCount = 8}, 256, 256, 2, Form::Colours, 256},
        {"8 bits, palette-index form", {.bitCount = 8}, 256, 256, DIB_PAL_COLORS, Form::Indices, 256},
        {"4 bits, palette-index form", {.bitCount = 4}, 16, 16, DIB_PAL_COLORS, Form::Indices, 16},
        {"biClrUsed 300, colours from 256 entries",
         {.bitCount = 8, .clrUsed = 300},
         300,
         300,
         DIB_RGB_COLORS,
         Form::Colours,
         256},
        {"biClrUsed 300, palette-index form",
         {.bitCount = 8, .clrUsed = 300},
         300,
         256,
         DIB_PAL_COLORS,
         Form::Indices,
         300},
        {"a 4-colour palette for a 16-colour table", {.bitCount = 4}, 16, 4, DIB_RGB_COLORS, Form::Colours, 4},
        {"the default palette for an 8-bit table",
         {.bitCount = 8},
         256,
         std::nullopt,
         DIB_RGB_COLORS,
         Form::Colours,
         20},
        {"24 bits without a table", {.width = 2, .bitCount = 24}, 0, 16, DIB_RGB_COLORS, Form::Unchanged, 0},
        {"biSize 60", {.size = 60, .bitCount = 1}, 2, 2, DIB_PAL_COLORS, Form::Indices, 2},
        {"biSize 41: indices on odd addresses", {.size = 41, .bitCount = 1}, 2, 2, DIB_PAL_COLORS, Form::Indices, 2},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = InfoHeader(c.info);
        Append(before, Pattern(4 * c.table_entries, 5));
        Append(before, Pattern(8, 6));  // the bits
        const PackedDib dib = BlockOf(before);
        const HPALETTE palette = c.palette_entries ? PatternPalette(*c.palette_entries) : 0;
        // Palette 0 stands for the stock default palette, so the expected colours are read from
        // there in that case.
        const HPALETTE source = palette != 0 ? palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        std::vector<PALETTEENTRY> colours(GetPaletteEntries(source, 0, 0, nullptr));
        GetPaletteEntries(source, 0, static_cast<UINT>(colours.size()), colours.data());

        EXPECT_EQ(DibRebuildColorTable(dib, palette, c.usage), TRUE);

        Bytes expected = before;
        // The table starts behind the whole header, at biSize, not at a fixed 40: the cases with
        // sizes 60 and 41 depend on it.
        std::uint8_t* table = expected.data() + c.info.size;
        // Entries from c.rewritten on keep their pattern bytes. Form::Unchanged needs no branch of
        // its own, because its count is 0 and the loop does not run.
        for (std::size_t i = 0; i < c.rewritten; ++i) {
            if (c.form == Form::Indices) {
                // Indices are 16-bit with the low byte first, so 299 becomes 2B 01. Writing single
                // bytes also works for the table at offset 41, where a WORD would be misaligned.
                table[2 * i] = static_cast<std::uint8_t>(i);
                table[2 * i + 1] = static_cast<std::uint8_t>(i >> 8);
            } else {
                const PALETTEENTRY& entry = colours[i];
                const std::uint8_t quad[4] = {entry.peBlue, entry.peGreen, entry.peRed, 0};
                std::memcpy(table + 4 * i, quad, sizeof quad);
            }
        }
        // Comparing the whole block also covers the header, the rest of the table and the bits
        // behind it.
        EXPECT_EQ(BytesOf(dib), expected);
        GlobalFree(dib);
        // Only a palette made for this case is deleted; the stock palette in source is not the
        // test's to delete.
        if (palette != 0) DeleteObject(palette);
    }
}

TEST_F(DibPaletteTest, RebuildColorTableRoundTripsAndRefusals) {
    // The index form rewritten as colours becomes colours again, entry by entry.
    Bytes bytes = InfoHeader({.bitCount = 1});
    // The table's reserved bytes are 0, as the colour form writes them, so the block can come back
    // byte for byte.
    Append(bytes, dib_pictures::QuadsOf("rg"));
    Append(bytes, Pattern(4, 1));
    const PackedDib dib = BlockOf(bytes);
    const HPALETTE palette = gdi_test::MakePalette("rg");
    EXPECT_EQ(DibRebuildColorTable(dib, palette, DIB_PAL_COLORS), TRUE);
    // Two indices overwrite just the first quad, with 00 00 01 00. Without this check the final
    // comparison would also pass if neither call had written anything.
    EXPECT_NE(BytesOf(dib), bytes);
    EXPECT_EQ(DibRebuildColorTable(dib, palette, DIB_RGB_COLORS), TRUE);
    EXPECT_EQ(BytesOf(dib), bytes);

    EXPECT_EQ(DibRebuildColorTable(0, palette, DIB_RGB_COLORS), FALSE);
    // A table that does not lie inside its block is refused and left alone.
    Bytes shortBlock = InfoHeader({.bitCount = 8});
    // 8 bits with biClrUsed 0 call for 256 * 4 = 1024 bytes, and this table is one entry short.
    // The index form would fill only 512 bytes, but it is refused as well, since the full table
    // has to fit.
    Append(shortBlock, Pattern(1020, 2));
    const PackedDib tooShort = BlockOf(shortBlock);
    EXPECT_EQ(DibRebuildColorTable(tooShort, palette, DIB_PAL_COLORS), FALSE);
    EXPECT_EQ(DibRebuildColorTable(tooShort, palette, DIB_RGB_COLORS), FALSE);
    EXPECT_EQ(BytesOf(tooShort), shortBlock);
    GlobalFree(tooShort);
    // Nor is there a colour count to read in a block shorter than a header.
    for (const std::size_t length : {0u, 8u, 20u, 39u}) {
        SCOPED_TRACE(length);
        // At 20 bytes the bit count at offset 14 is still there but biClrUsed at offset 32 is not;
        // at 39 both are there and just the last header byte is lacking. The block is refused in
        // either case.
        const Bytes truncated(shortBlock.begin(), shortBlock.begin() + static_cast<std::ptrdiff_t>(length));
        const PackedDib headerless = BlockOf(truncated);
        EXPECT_EQ(DibRebuildColorTable(headerless, palette, DIB_RGB_COLORS), FALSE);
        EXPECT_EQ(DibRebuildColorTable(headerless, palette, DIB_PAL_COLORS), FALSE);
        EXPECT_EQ(BytesOf(headerless), truncated);
        GlobalFree(headerless);
    }
    GlobalFree(dib);
    DeleteObject(palette);
}

}  // namespace
