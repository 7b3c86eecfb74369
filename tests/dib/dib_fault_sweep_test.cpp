// One generic fault sweep over every DIB operation: each platform call that can fail fails in turn,
// at every position the operation reaches it. Every run must give a failure result or what the
// clean run gave, leave no handle and no lock behind, and put back every palette it selected.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_reasons.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"

namespace {

using namespace dib_images;
using platform::testing::Call;
using platform::testing::CallName;
using platform::testing::HandleKind;

// Every call of the record, less those that give something back (free, unlock, delete, release):
// failing those would leak by construction, not by a fault of the operation.
std::vector<Call> FailableCalls() {
    static const std::array kAll = {
#define PLATFORM_CALL(name) Call::name,
#include "core/calls.def"
#undef PLATFORM_CALL
    };
    const std::vector<std::string_view> releases = {"GlobalFree",   "GlobalUnlock", "LocalFree", "LocalUnlock",
                                                    "FreeResource", "DeleteObject", "DeleteDC",  "ReleaseDC",
                                                    "_lclose",      "hmemcpy"};
    std::vector<Call> calls;
    for (const Call call : kAll) {
        if (std::find(releases.begin(), releases.end(), CallName(call)) == releases.end()) calls.push_back(call);
    }
    return calls;
}

// Selecting or reading a palette can fail without failing the operation: the colours are then
// chosen from another palette, or the entries it could not give stay as they were, so a run
// that succeeds may give other colours.
bool ChangesColoursOnly(Call call) {
    return call == Call::SelectPalette || call == Call::RealizePalette || call == Call::GetPaletteEntries;
}

struct Counters {
    std::array<std::size_t, platform::testing::kHandleKindCount> handles{};
    std::array<std::size_t, platform::testing::kHandleKindCount> locks{};
    bool operator==(const Counters&) const = default;
};

Counters Now() {
    Counters now;
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        now.handles[kind] = platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        now.locks[kind] = platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
    return now;
}

// One operation under the sweep. `prepare` (not counted) restores what a run changes; `run` makes
// the operation's calls and gives its result (0 = failure); `take` describes a nonzero result as
// bytes (a block's bytes, a file's bytes, a bitmap's pixels) and frees it; `restore` undoes
// what a failing call itself leaves in the caller's objects (a palette that could not be put
// back stays selected). `reasons` gives the failure reason of calls that `run` makes before the
// operation, where it differs from the call's own.
struct Operation {
    std::string name;
    std::function<int()> run;
    std::function<Bytes(int)> take;
    std::function<void()> prepare = [] {};
    std::function<void()> restore = [] {};
    std::map<Call, UINT> reasons = {};
};

// Per device context, how often the caller's palette was selected and how often another one
// (the one it replaced) was selected back.
void ExpectPalettesPutBack(HPALETTE palette, Call failing) {
    std::map<std::int64_t, int> selected;
    std::map<std::int64_t, int> putBack;
    for (const auto& call : platform::testing::RecordedCallsOf(Call::SelectPalette)) {
        ++(call.args[1] == palette ? selected : putBack)[call.args[0]];
    }
    for (const auto& [dc, count] : selected) {
        // A failing selection may be the one that would have put the palette back, or the first
        // one, after which there is nothing to put back.
        const int allowed = failing == Call::SelectPalette ? 1 : 0;
        EXPECT_GE(putBack[dc], count - allowed) << "palettes selected into dc " << dc << " and not put back";
    }
}

// A failure for a failing call gives that call's reason; a failed lock may also be one of the
// caller's block, which the operation takes for no such block.
void ExpectReasonOfFailing(const Operation& operation, Call call) {
    if (call == Call::GlobalLock && DibGetLastError() == DIB_ERROR_ARGUMENT) {
        dib_reasons::ExpectReason(DIB_ERROR_ARGUMENT, "cannot be locked");
        return;
    }
    const auto own = operation.reasons.find(call);
    dib_reasons::ExpectReason(own != operation.reasons.end() ? own->second : dib_reasons::ReasonOfFailing(call));
}

class DibFaultSweepTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        palette_ = MakeTestPalette();
        ASSERT_NE(palette_, 0);
    }
    void TearDown() override {
        DeleteObject(palette_);
        PlatformTest::TearDown();
    }

    void Sweep(const Operation& operation) {
        SCOPED_TRACE(operation.name);
        operation.prepare();
        platform::testing::ResetCalls();
        const int clean = operation.run();
        std::map<Call, unsigned> counts;
        for (const Call call : FailableCalls()) counts[call] = platform::testing::CallCount(call);
        platform::testing::ResetCalls();
        ASSERT_NE(clean, 0) << "clean run";
        const Bytes expected = operation.take(clean);

        for (const auto& [call, count] : counts) {
            for (unsigned nth = 1; nth <= count; ++nth) {
                SCOPED_TRACE(std::string(CallName(call)) + " #" + std::to_string(nth) + " of " + std::to_string(count));
                operation.prepare();
                dib_reasons::ForgetReason();
                const Counters before = Now();
                platform::testing::ResetCalls();
                platform::testing::FailCall(call, nth);
                platform::testing::StartRecording();
                const int result = operation.run();
                platform::testing::StopRecording();
                ExpectPalettesPutBack(palette_, call);
                platform::testing::ResetCalls();
                operation.restore();
                if (result == 0) ExpectReasonOfFailing(operation, call);
                if (result != 0) {
                    const Bytes got = operation.take(result);
                    if (!ChangesColoursOnly(call)) {
                        EXPECT_EQ(got, expected) << "a success unlike the clean run";
                    }
                }
                EXPECT_TRUE(Now() == before) << "handles or locks left behind";
            }
        }
    }

    static HPALETTE MakeTestPalette() {
        Bytes logical;
        Put16(logical, 0x300);
        Put16(logical, 8);
        for (std::uint8_t i = 0; i < 8; ++i) Append(logical, {static_cast<std::uint8_t>(i * 30), 200, 7, 0});
        return CreatePalette(reinterpret_cast<const LOGPALETTE*>(logical.data()));
    }

    // Describes and frees results of each kind.
    static Bytes TakeBlock(int dib) {
        const Bytes bytes = BytesOf(static_cast<PackedDib>(dib));
        GlobalFree(static_cast<PackedDib>(dib));
        return bytes;
    }
    static Bytes PixelsOf(HBITMAP bitmap) {
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        Bytes pixels;
        for (int y = 0; y < info.bmHeight; ++y) {
            for (int x = 0; x < info.bmWidth; ++x) {
                Put32(pixels, platform::testing::BitmapPixel(bitmap, x, y).value_or(1u << 31));
            }
        }
        return pixels;
    }
    // A captured block by what it shows, as a capture may size its block differently (by a
    // fallback when its estimate fails) and still hold the same picture.
    static Bytes TakeImage(int dib) {
        const auto block = static_cast<PackedDib>(dib);
        const BITMAPINFOHEADER header = HeaderOf(block);
        Bytes image;
        Put32(image, static_cast<std::uint32_t>(header.biWidth));
        Put32(image, static_cast<std::uint32_t>(header.biHeight));
        Put16(image, header.biBitCount);
        Put32(image, header.biCompression);
        const HBITMAP bitmap = DibToBitmap(block, 0, DIB_RGB_COLORS);
        Append(image, bitmap != 0 ? TakeBitmap(bitmap) : Bytes{});
        GlobalFree(block);
        return image;
    }
    static Bytes TakeBitmap(int bitmap) {
        const Bytes pixels = PixelsOf(static_cast<HBITMAP>(bitmap));
        DeleteObject(static_cast<HBITMAP>(bitmap));
        return pixels;
    }
    static Bytes TakePalette(int palette) {
        const auto handle = static_cast<HPALETTE>(palette);
        std::vector<PALETTEENTRY> entries(GetPaletteEntries(handle, 0, 0, nullptr));
        GetPaletteEntries(handle, 0, static_cast<UINT>(entries.size()), entries.data());
        DeleteObject(handle);
        Bytes bytes;
        for (const PALETTEENTRY& entry : entries) {
            Append(bytes, {entry.peRed, entry.peGreen, entry.peBlue, entry.peFlags});
        }
        return bytes;
    }

    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_.Path(name).string();
        test_files::WriteBytes(path, bytes);
        return path;
    }

    HPALETTE palette_ = 0;
    test_files::ScratchDir dir_;
};

// An 8-bit picture of 7 x 5 with a 12-colour table and a gap before its bits, and its RLE8 form.
Bytes Picture8() {
    return Image(InfoHeader({.width = 7, .height = 5, .bitCount = 8, .clrUsed = 12}), Quads(12, 5), Pattern(40, 6),
                 true, 3);
}
Bytes PictureRle8() {
    const Bytes bits = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 7, 9, 0, 0, 0, 2, 1, 1, 5, 5, 0, 1};
    return Image(InfoHeader({.width = 7,
                             .height = 5,
                             .bitCount = 8,
                             .compression = BI_RLE8,
                             .sizeImage = static_cast<std::uint32_t>(bits.size()),
                             .clrUsed = 12}),
                 Quads(12, 5), bits, true);
}
Bytes PictureCore4() { return Image(CoreHeader(9, 4, 4), Pattern(48, 7), Pattern(32, 8), true); }
// Rows of 9000 bytes, past the 8188 the 16-bit stride holds, as RLE8 runs of up to 255 pixels.
Bytes PictureWideRle8() {
    Bytes bits;
    for (std::uint8_t row = 0; row < 2; ++row) {
        for (int run = 0; run < 35; ++run) Append(bits, {255, static_cast<std::uint8_t>((run + row) % 12)});
        Append(bits, {75, 3, 0, 3, 1, 2, 3, 0, 0, 0});
    }
    Append(bits, {0, 1});
    return Image(InfoHeader({.width = 9003,
                             .height = 2,
                             .bitCount = 8,
                             .compression = BI_RLE8,
                             .sizeImage = static_cast<std::uint32_t>(bits.size()),
                             .clrUsed = 12}),
                 Quads(12, 5), bits, true);
}

// A 32-bit BI_BITFIELDS picture of 5 x 3 behind a 124-byte (V5) header, as alpha is written.
Bytes PictureV5Alpha() {
    return Image(InfoHeader({.size = 124, .width = 5, .height = 3, .bitCount = 32, .compression = 3}), {},
                 Pattern(60, 9), true);
}

// 16-bit pixels with 5-6-5 masks behind the header, stored top-down.
Bytes PictureTopDown565() {
    Bytes masks = {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0};
    return Image(InfoHeader({.width = 5, .height = -3, .bitCount = 16, .compression = BI_BITFIELDS}), masks,
                 Pattern(36, 9), true);
}

TEST_F(DibFaultSweepTest, Readers) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"8-bit", Picture8()},           {"rle8", PictureRle8()},
        {"core 4-bit", PictureCore4()},  {"wide rle8", PictureWideRle8()},
        {"v5 32-bit", PictureV5Alpha()}, {"top-down 5-6-5", PictureTopDown565()}};
    for (const auto& [what, bytes] : files) {
        const std::string path = WriteFile("in.bmp", bytes);
        const platform::ResourceRecord records[] = {{RT_BITMAP, nullptr, 1, nullptr, RES_MOVEABLE, bytes}};
        const platform::ModuleRecord module{"sweep", "", 0x030A, 0, 0, true, records, {}};
        const HINSTANCE instance = platform::CreateInstance(module);
        ASSERT_NE(instance, 0);
        Sweep({"DibFromResource " + what,
               [&] {
                   return static_cast<int>(DibFromResource(instance, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_BITMAP)));
               },
               TakeBlock});
        Sweep({"DibFromFile " + what, [&] { return static_cast<int>(DibFromFile(path.c_str())); }, TakeBlock});
        Sweep({"DibReadHeaderFromFile " + what,
               [&] {
                   OFSTRUCT info;
                   const HFILE file = OpenFile(path.c_str(), &info, OF_READ);
                   const PackedDib dib = DibReadHeaderFromFile(file);
                   if (file != HFILE_ERROR) _lclose(file);
                   return static_cast<int>(dib);
               },
               TakeBlock,
               [] {},
               [] {},
               {{Call::OpenFile, DIB_ERROR_ARGUMENT}}});  // the handle is HFILE_ERROR
        platform::DestroyInstance(instance);
    }
}

TEST_F(DibFaultSweepTest, WritersAndMakers) {
    const PackedDib dib = BlockOf(Slice(Picture8(), 14, Picture8().size() - 14));
    ASSERT_NE(dib, 0);
    const std::string path = dir_.Path("out.bmp").string();
    Sweep({"DibToFile", [&] { return static_cast<int>(DibToFile(path.c_str(), dib)); },
           [&](int) { return test_files::ReadBytes(path); }, [&] { std::filesystem::remove(path); }});
    Sweep({"DibCreateBlank", [] { return static_cast<int>(DibCreateBlank(4, 13, 5)); }, TakeBlock});
    Sweep({"DibCreateBlank wide", [] { return static_cast<int>(DibCreateBlank(24, 2731, 3)); }, TakeBlock});
    // The kinds that are made as they stand, with no pixels of the platform's behind them.
    for (const UINT bits : std::array<UINT, 4>{0, 2, 16, 32}) {
        Sweep({"DibCreateBlank " + std::to_string(bits) + "-bit",
               [bits] { return static_cast<int>(DibCreateBlank(bits, 13, 5)); }, TakeBlock});
    }
    const PackedDib wide = BlockOf(Slice(PictureWideRle8(), 14, PictureWideRle8().size() - 14));
    Sweep({"DibToFile wide", [&] { return static_cast<int>(DibToFile(path.c_str(), wide)); },
           [&](int) { return test_files::ReadBytes(path); }, [&] { std::filesystem::remove(path); }});
    GlobalFree(wide);
    const Bytes header = Slice(Picture8(), 14, 40 + 12 * 4);
    Sweep({"DibMakePalette",
           [&] { return static_cast<int>(DibMakePalette(reinterpret_cast<const BITMAPINFOHEADER*>(header.data()))); },
           TakePalette});
    GlobalFree(dib);
}

TEST_F(DibFaultSweepTest, Conversions) {
    for (const Bytes& file : {Picture8(), PictureRle8(), PictureWideRle8(), PictureTopDown565()}) {
        const PackedDib dib = DibFromFile(WriteFile("in.bmp", file).c_str());
        ASSERT_NE(dib, 0);
        const BITMAPINFOHEADER header = HeaderOf(dib);
        const std::string kind = " " + std::to_string(header.biBitCount) + "-bit" +
                                 (header.biCompression == BI_RLE8 ? " rle8" : "") +
                                 (header.biWidth > 8188 ? " wide" : "");
        Sweep({"DibToBitmap" + kind, [&] { return static_cast<int>(DibToBitmap(dib, palette_, DIB_RGB_COLORS)); },
               TakeBitmap});
        const Bytes original = BytesOf(dib);
        Sweep({"DibRebuildColorTable" + kind,
               [&] { return static_cast<int>(DibRebuildColorTable(dib, palette_, DIB_RGB_COLORS)); },
               [&](int) { return BytesOf(dib); },
               [&] {
                   auto* block = static_cast<BYTE*>(GlobalLock(dib));
                   std::copy(original.begin(), original.end(), block);
                   GlobalUnlock(dib);
               }});
        GlobalFree(dib);
    }
    struct Format {
        UINT bits;
        DWORD compression;
    };
    for (const Bytes& file : {Picture8(), PictureWideRle8()}) {
        const PackedDib dib = DibFromFile(WriteFile("in.bmp", file).c_str());
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        ASSERT_NE(bitmap, 0);
        const std::string kind = HeaderOf(dib).biWidth > 8188 ? " of a wide bitmap" : "";
        for (const Format format : {Format{8, BI_RLE8}, Format{4, BI_RGB}, Format{24, BI_RGB}, Format{16, BI_BITFIELDS},
                                    Format{32, BI_RGB}}) {
            const std::string compression = format.compression == BI_RLE8        ? " rle8"
                                            : format.compression == BI_BITFIELDS ? " bit fields"
                                                                                 : "";
            Sweep({"BitmapToDib " + std::to_string(format.bits) + compression + kind,
                   [&] {
                       return static_cast<int>(
                           BitmapToDib(bitmap, format.bits, format.compression, palette_, DIB_RGB_COLORS));
                   },
                   TakeImage});
        }
        DeleteObject(bitmap);
        GlobalFree(dib);
    }
}

TEST_F(DibFaultSweepTest, StretchDraw) {
    const struct {
        Bytes file;
        std::int16_t sourceWidth;
        std::int16_t sourceHeight;
    } pictures[] = {{PictureRle8(), 7, 5}, {PictureWideRle8(), 9003, 2}, {PictureTopDown565(), 5, 3}};
    for (const auto& picture : pictures) {
        const PackedDib dib = DibFromFile(WriteFile("in.bmp", picture.file).c_str());
        ASSERT_NE(dib, 0);
        const HDC screen = GetDC(0);
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP target = CreateCompatibleBitmap(screen, 11, 9);
        ReleaseDC(0, screen);
        const HGDIOBJ previous = SelectObject(dc, target);
        const HPALETTE own = SelectPalette(dc, palette_, FALSE);
        SelectPalette(dc, own, FALSE);
        Sweep({"DibStretchDraw " + std::to_string(picture.sourceWidth) + " wide",
               [&] {
                   return static_cast<int>(DibStretchDraw(dc, 1, 1, 10, 7, dib, palette_, 0, 0, picture.sourceWidth,
                                                          picture.sourceHeight, SRCCOPY, DIB_RGB_COLORS));
               },
               [&](int) { return PixelsOf(target); }, [&] { PatBlt(dc, 0, 0, 11, 9, BLACKNESS); },
               [&] { SelectPalette(dc, own, FALSE); }});
        SelectObject(dc, previous);
        DeleteObject(target);
        DeleteDC(dc);
        GlobalFree(dib);
    }
}

}  // namespace
