// Every creation, allocation, lock and resize of the conversion and drawing operations failing
// in turn: each operation gives its result and reason for that failure, leaks nothing and leaves
// no lock (the fixture checks), and the device context gets its previous palette back; and each
// refusal of bad input gives its own reason.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "dib_pictures.h"
#include "dib_reasons.h"
#include "support/platform_fixture.h"

namespace {

using namespace dib_images;
using gdi_test::Canvas;
using gdi_test::Picture;
using platform::testing::Call;
using platform::testing::CallName;

// The n-th call of a function failing, and whether the operation still succeeds then; when it
// fails, the reason it gives.
struct Fault {
    Call call;
    unsigned nth;
    bool succeeds;
    UINT reason = DIB_ERROR_NONE;
};

HPALETTE DefaultPalette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

class DibOpsFaultsTest : public PlatformTest {
protected:
    // A clean run first: the faults must name every call of each function they list. Then one
    // run per fault, with the call record on. `run` makes only the operation's own calls and
    // gives its result (0 = failure); `finish` looks at what the run left (no fault for the
    // clean run) and frees the result.
    void Sweep(const std::vector<Fault>& faults, const std::function<int()>& run,
               const std::function<void(const Fault*, int)>& finish) {
        std::map<Call, unsigned> listed;
        for (const Fault& fault : faults) ++listed[fault.call];
        platform::testing::ResetCalls();
        const int clean = run();
        for (const auto& [call, count] : listed) {
            EXPECT_EQ(platform::testing::CallCount(call), count) << CallName(call) << " calls in a clean run";
        }
        ASSERT_NE(clean, 0) << "clean run";
        finish(nullptr, clean);
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(CallName(fault.call)) + " #" + std::to_string(fault.nth) + " failing");
            dib_reasons::ForgetReason();
            platform::testing::ResetCalls();
            platform::testing::FailCall(fault.call, fault.nth);
            platform::testing::StartRecording();
            const int result = run();
            platform::testing::StopRecording();
            EXPECT_EQ(result != 0, fault.succeeds);
            if (result == 0) dib_reasons::ExpectReason(fault.reason);
            finish(&fault, result);
        }
    }
};

bool Is(const Fault* fault, Call call, unsigned nth) {
    return fault != nullptr && fault->call == call && fault->nth == nth;
}

// Once a palette was selected into a context (the first selection did not fail), the second
// selection puts the context's previous palette back into the same context, not in the
// background.
void ExpectPreviousPaletteSelectedBack(const Fault* fault, HPALETTE palette) {
    const auto selections = platform::testing::RecordedCallsOf(Call::SelectPalette);
    if (selections.empty()) return;  // failed before a context was there
    ASSERT_EQ(selections[0].args.size(), 3u);
    const std::int64_t dc = selections[0].args[0];
    EXPECT_EQ(selections[0].args, (std::vector<std::int64_t>{dc, palette, FALSE}));
    if (Is(fault, Call::SelectPalette, 1)) {
        EXPECT_EQ(selections.size(), 1u) << "nothing to put back";
        return;
    }
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[1].args, (std::vector<std::int64_t>{dc, DefaultPalette(), FALSE}));
}

TEST_F(DibOpsFaultsTest, DibToBitmap) {
    const PackedDib dib = dib_pictures::PackedDibOf(8, {"rgb", "ycm"}, "rgbycm");
    const HPALETTE palette = gdi_test::MakePalette("rgbycm");
    Sweep(
        {{Call::GlobalLock, 1, false, DIB_ERROR_ARGUMENT},
         {Call::GetDC, 1, false, DIB_ERROR_PLATFORM},
         {Call::SelectPalette, 1, true},
         {Call::SelectPalette, 2, true},
         {Call::CreateDIBitmap, 1, false, DIB_ERROR_PLATFORM}},
        [&] { return static_cast<int>(DibToBitmap(dib, palette, DIB_RGB_COLORS)); },
        [&](const Fault* fault, int bitmap) {
            if (bitmap != 0) {
                EXPECT_EQ(dib_pictures::TakePicture(static_cast<HBITMAP>(bitmap)), (Picture{"rgb", "ycm"}));
            }
            ExpectPreviousPaletteSelectedBack(fault, palette);
            if (Is(fault, Call::GlobalLock, 1)) {
                EXPECT_EQ(platform::testing::CallCount(Call::GetDC), 0u) << "the screen is not touched";
            }
        });
    GlobalFree(dib);
    EXPECT_EQ(DeleteObject(palette), TRUE) << "selected nowhere any more";
}

TEST_F(DibOpsFaultsTest, DibStretchDraw) {
    const PackedDib dib = dib_pictures::PackedDibOf(8, {"rgb", "ycm"}, "rgbycm");
    const HPALETTE palette = gdi_test::MakePalette("rgbycm");
    Canvas canvas(Picture(2, "---"));
    Sweep(
        {{Call::SelectPalette, 1, true},
         {Call::SelectPalette, 2, true},
         {Call::GlobalLock, 1, false, DIB_ERROR_ARGUMENT},
         {Call::StretchDIBits, 1, false, DIB_ERROR_PLATFORM}},
        [&] {
            return static_cast<int>(
                DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, palette, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS));
        },
        [&](const Fault* fault, int drawn) {
            if (drawn != 0) {
                EXPECT_EQ(canvas.picture(), (Picture{"rgb", "ycm"}));
            }
            ExpectPreviousPaletteSelectedBack(fault, palette);
            // What the context holds now: its own palette, unless putting it back was what failed.
            const HPALETTE held = SelectPalette(canvas.dc(), DefaultPalette(), FALSE);
            EXPECT_EQ(held, Is(fault, Call::SelectPalette, 2) ? palette : DefaultPalette());
            PatBlt(canvas.dc(), 0, 0, 3, 2, BLACKNESS);  // so that the next run has to draw again
        });
    GlobalFree(dib);
    EXPECT_EQ(DeleteObject(palette), TRUE) << "selected nowhere any more";
}

TEST_F(DibOpsFaultsTest, BitmapToDib) {
    const Picture picture = {"rgbycm", "mcybgr", "rrrrrr"};
    const HBITMAP bitmap = gdi_test::MakeBitmap(picture);
    const HPALETTE palette = gdi_test::MakePalette("rgbycm");
    Sweep(
        {{Call::CreateCompatibleDC, 1, false, DIB_ERROR_PLATFORM},
         {Call::SelectPalette, 1, true},
         {Call::SelectPalette, 2, true},
         {Call::GlobalAlloc, 1, false, DIB_ERROR_NO_MEMORY},
         {Call::GlobalLock, 1, false, DIB_ERROR_PLATFORM},
         {Call::GlobalLock, 2, false, DIB_ERROR_PLATFORM},
         {Call::GlobalReAlloc, 1, false, DIB_ERROR_NO_MEMORY},
         {Call::GetDIBits, 1, true},  // the block is sized by the estimate
         {Call::GetDIBits, 2, false, DIB_ERROR_PLATFORM}},
        [&] { return static_cast<int>(BitmapToDib(bitmap, 8, BI_RLE8, palette, DIB_RGB_COLORS)); },
        [&](const Fault* fault, int result) {
            const auto dib = static_cast<PackedDib>(result);
            if (dib != 0) {
                EXPECT_EQ(HeaderOf(dib).biClrUsed, 256u);
                // Without its palette selected the capture maps to the default palette's colours.
                if (!Is(fault, Call::SelectPalette, 1)) {
                    EXPECT_EQ(dib_pictures::TakePicture(DibToBitmap(dib, 0, DIB_RGB_COLORS)), picture);
                }
                GlobalFree(dib);
            }
            ExpectPreviousPaletteSelectedBack(fault, palette);
            const unsigned contexts = Is(fault, Call::CreateCompatibleDC, 1) ? 0u : 1u;
            EXPECT_EQ(platform::testing::CallCount(Call::DeleteDC), contexts);
        });
    EXPECT_EQ(DeleteObject(palette), TRUE) << "selected nowhere any more";
    DeleteObject(bitmap);
}

TEST_F(DibOpsFaultsTest, DibMakePalette) {
    Bytes dib = InfoHeader({.bitCount = 4});
    Append(dib, Quads(16, 3));
    Sweep(
        {{Call::LocalAlloc, 1, false, DIB_ERROR_NO_MEMORY},
         {Call::LocalLock, 1, false, DIB_ERROR_PLATFORM},
         {Call::CreatePalette, 1, false, DIB_ERROR_PLATFORM}},
        [&] { return static_cast<int>(DibMakePalette(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()))); },
        [&](const Fault*, int palette) {
            if (palette != 0) DeleteObject(static_cast<HPALETTE>(palette));
        });
}

TEST_F(DibOpsFaultsTest, DibRebuildColorTable) {
    Bytes bytes = InfoHeader({.bitCount = 4});
    Append(bytes, Quads(16, 3));
    Append(bytes, Pattern(4, 4));
    const PackedDib dib = BlockOf(bytes);
    for (const UINT usage : {DIB_RGB_COLORS, DIB_PAL_COLORS}) {
        std::vector<Fault> faults = {{Call::GlobalLock, 1, false, DIB_ERROR_ARGUMENT}};
        if (usage == DIB_RGB_COLORS) faults.push_back({Call::GetPaletteEntries, 1, true});  // not reported
        Sweep(
            faults, [&] { return static_cast<int>(DibRebuildColorTable(dib, 0, usage)); },
            [&](const Fault* fault, int) {
                if (fault != nullptr && !fault->succeeds) {
                    EXPECT_EQ(platform::testing::CallCount(Call::GlobalUnlock), 0u);
                }
            });
    }
    GlobalFree(dib);
}

// A 2-bit block, a kind the platform does not convert, and an 8-bit one cut short inside its
// colour table of 256 entries.
PackedDib TwoBitBlock() { return DibCreateBlank(2, 4, 2); }
PackedDib ShortBlock() {
    Bytes bytes = InfoHeader({.width = 4, .height = 2, .bitCount = 8});
    Append(bytes, Quads(2, 1));
    Append(bytes, Pattern(4, 2));
    return BlockOf(bytes);
}

TEST_F(DibOpsFaultsTest, EachRefusalGivesItsReason) {
    const PackedDib twoBits = TwoBitBlock();
    const PackedDib cut = ShortBlock();
    Canvas canvas(Picture(2, "---"));
    const HBITMAP bitmap = gdi_test::MakeBitmap({"rg", "by"});
    const Bytes trueColour = InfoHeader({.bitCount = 24});
    const Bytes core = CoreHeader(2, 2, 8);
    struct Refusal {
        std::string what;
        std::function<int()> run;  // gives the result, which is not freed: every one must be 0
        UINT code;
        std::string words;
    };
    const auto draw = [&](PackedDib dib) {
        return static_cast<int>(
            DibStretchDraw(canvas.dc(), 0, 0, -1, -1, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS));
    };
    const auto header = [](const Bytes& bytes) { return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data()); };
    const std::vector<Refusal> refusals = {
        {"DibToBitmap of no block", [] { return static_cast<int>(DibToBitmap(0, 0, DIB_RGB_COLORS)); },
         DIB_ERROR_ARGUMENT, "no block (0)"},
        {"DibToBitmap of 2 bits", [&] { return static_cast<int>(DibToBitmap(twoBits, 0, DIB_RGB_COLORS)); },
         DIB_ERROR_UNSUPPORTED, "2-bit pixels"},
        {"DibToBitmap of a cut block", [&] { return static_cast<int>(DibToBitmap(cut, 0, DIB_RGB_COLORS)); },
         DIB_ERROR_DAMAGED, "holds less than its header describes"},
        {"DibStretchDraw of 2 bits", [&] { return draw(twoBits); }, DIB_ERROR_UNSUPPORTED, "2-bit pixels"},
        {"DibStretchDraw of a cut block", [&] { return draw(cut); }, DIB_ERROR_DAMAGED, "holds less"},
        {"DibStretchDraw's fill in no context",
         [] { return static_cast<int>(DibStretchDraw(0, 0, 0, 2, 2, 0, 0, 0, 0, -1, -1, BLACKNESS, DIB_RGB_COLORS)); },
         DIB_ERROR_PLATFORM, "PatBlt failed"},
        {"BitmapToDib of no bitmap", [] { return static_cast<int>(BitmapToDib(0, 8, BI_RGB, 0, DIB_RGB_COLORS)); },
         DIB_ERROR_ARGUMENT, "no bitmap (0)"},
        {"BitmapToDib at 2 bits", [&] { return static_cast<int>(BitmapToDib(bitmap, 2, BI_RGB, 0, DIB_RGB_COLORS)); },
         DIB_ERROR_UNSUPPORTED, "2-bit pixels"},
        {"BitmapToDib as RLE8 at 4 bits",
         [&] { return static_cast<int>(BitmapToDib(bitmap, 4, BI_RLE8, 0, DIB_RGB_COLORS)); }, DIB_ERROR_UNSUPPORTED,
         "4-bit pixels of compression 1"},
        {"DibMakePalette of no header", [] { return static_cast<int>(DibMakePalette(nullptr)); }, DIB_ERROR_ARGUMENT,
         "a null header"},
        {"DibMakePalette of 24 bits", [&] { return static_cast<int>(DibMakePalette(header(trueColour))); },
         DIB_ERROR_UNSUPPORTED, "without a colour table"},
        {"DibMakePalette of a core header", [&] { return static_cast<int>(DibMakePalette(header(core))); },
         DIB_ERROR_NOT_DIB, "a header of 12 bytes"},
        {"DibRebuildColorTable of a table past the block",
         [&] { return static_cast<int>(DibRebuildColorTable(cut, 0, DIB_RGB_COLORS)); }, DIB_ERROR_DAMAGED,
         "runs past the end of the block"},
        {"DibRebuildColorTable of no block",
         [] { return static_cast<int>(DibRebuildColorTable(0, 0, DIB_RGB_COLORS)); }, DIB_ERROR_ARGUMENT,
         "no block (0)"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        dib_reasons::ForgetReason();
        EXPECT_EQ(refusal.run(), 0);
        dib_reasons::ExpectReason(refusal.code, refusal.words);
    }
    DeleteObject(bitmap);
    GlobalFree(cut);
    GlobalFree(twoBits);
}

}  // namespace
