// dibtool show's window on the headless backend: what it puts on the screen at each zoom, the
// window clamped to a small screen, and each way of closing it ending the loop with nothing left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "show_window.h"
#include "support/platform_fixture.h"
#include "tool_error.h"

namespace {

namespace testing_api = platform::testing;

constexpr int kScreenWidth = 64;
constexpr int kScreenHeight = 48;

// A 24-bit DIB whose pixel (x, y), top row first, is ColourAt(x, y).
std::uint32_t ColourAt(int x, int y) {
    return static_cast<std::uint32_t>((x * 37 + 20) % 256 << 16 | (y * 53 + 10) % 256 << 8 | (x + 3 * y) * 16 % 256);
}

PackedDib MakeDib(int width, int height) {
    const PackedDib dib = DibCreateBlank(24, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
    if (dib == 0) return 0;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    auto* bits = reinterpret_cast<std::uint8_t*>(header) + header->biSize;
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bits + (height - 1 - y) * stride;  // bottom-up
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = ColourAt(x, y);
            row[3 * x] = static_cast<std::uint8_t>(colour);
            row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
        }
    }
    GlobalUnlock(dib);
    return dib;
}

class ShowWindow : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The backend's size is taken on first use; the small screen must come after it.
        GetSystemMetrics(SM_CXSCREEN);
        ASSERT_TRUE(testing_api::SetScreenSize(kScreenWidth, kScreenHeight));
    }
};

struct Seen {
    int paints = 0;
    RECT window{};
    int mismatches = 0;
    HWND hwnd = 0;
};

// Compares the client area on the screen with the DIB at `zoom`, as far as the client shows it.
int CountMismatches(const RECT& window, int width, int height, int zoom) {
    int mismatches = 0;
    const int clientWidth = window.right - window.left - 2;
    const int clientHeight = window.bottom - window.top - 2;
    for (int y = 0; y < std::min(clientHeight, height * zoom); ++y) {
        for (int x = 0; x < std::min(clientWidth, width * zoom); ++x) {
            const auto pixel = testing_api::ScreenPixel(window.left + 1 + x, window.top + 1 + y);
            if (pixel != ColourAt(x / zoom, y / zoom)) ++mismatches;
        }
    }
    return mismatches;
}

TEST_F(ShowWindow, DrawsTheDibAtTheZoomAndEndsWhenClosed) {
    struct Case {
        const char* name;
        int width, height, zoom;
        RECT expected;  // the window's outer rectangle: centred, clamped to the screen
        std::function<void(HWND)> close;
    };
    const Case cases[] = {
        {"zoom 1, closed by the host", 5, 3, 1, {28, 21, 35, 26}, [](HWND w) { testing_api::InjectClose(w); }},
        {"zoom 3, the active window closed", 5, 3, 3, {23, 18, 40, 29}, [](HWND) { testing_api::InjectClose(0); }},
        {"zoom 4, clicked", 7, 5, 4, {17, 13, 47, 35}, [](HWND) { testing_api::InjectClick(32, 24); }},
        {"q pressed", 5, 3, 1, {28, 21, 35, 26}, [](HWND) { testing_api::InjectKey('Q'); }},
        {"Escape pressed", 5, 3, 1, {28, 21, 35, 26}, [](HWND) { testing_api::InjectKey(VK_ESCAPE); }},
        {"clamped to the screen", 40, 30, 2, {0, 0, 64, 48}, [](HWND w) { testing_api::InjectClose(w); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedDib dib = MakeDib(c.width, c.height);
        ASSERT_NE(dib, 0);
        Seen seen;
        dibtool::ShowDib(dib, c.zoom, "picture.bmp", [&](HWND window) {
            if (++seen.paints > 1) return;
            seen.hwnd = window;
            GetWindowRect(window, &seen.window);
            seen.mismatches = CountMismatches(seen.window, c.width, c.height, c.zoom);
            c.close(window);
        });
        GlobalFree(dib);
        EXPECT_EQ(seen.paints, 1);
        EXPECT_EQ(seen.window.left, c.expected.left);
        EXPECT_EQ(seen.window.top, c.expected.top);
        EXPECT_EQ(seen.window.right, c.expected.right);
        EXPECT_EQ(seen.window.bottom, c.expected.bottom);
        EXPECT_EQ(seen.mismatches, 0);
        EXPECT_EQ(testing_api::ScreenPixel(seen.window.left, seen.window.top), 0x000000u) << "the border";
        EXPECT_FALSE(IsWindow(seen.hwnd));
    }
}

// Keys other than q and Escape leave the window open: it is painted again after them, and
// closes on the Q that comes then.
TEST_F(ShowWindow, OtherKeysLeaveItOpen) {
    const PackedDib dib = MakeDib(5, 3);
    ASSERT_NE(dib, 0);
    int paints = 0;
    dibtool::ShowDib(dib, 1, "pictures/a.bmp", [&](HWND window) {
        if (++paints == 1) {
            testing_api::InjectKey('X');
            testing_api::InjectKey('1');
            InvalidateRect(window, nullptr, FALSE);
        } else if (paints == 2) {
            testing_api::InjectKey('Q');
        }
    });
    GlobalFree(dib);
    EXPECT_EQ(paints, 2);
}

// A zoom at which a side would pass 32767 pixels is lowered to the largest that fits: a side of
// 560 takes 58 at most (58 x 560 = 32480), a side of 32767 only 1.
TEST_F(ShowWindow, AZoomPastTheSixteenBitSizesIsLoweredToTheLargestThatFits) {
    struct Case {
        int width, height, asked, expected;
    };
    for (const Case& c : {Case{192, 560, 59, 58}, Case{192, 560, 58, 58}, Case{192, 560, 3, 3}, Case{600, 10, 64, 54},
                          Case{1, 1, 64, 64}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.asked));
        const PackedDib dib =
            DibCreateBlank(8, static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height));
        ASSERT_NE(dib, 0);
        EXPECT_EQ(dibtool::FittingZoom(dib, c.asked), c.expected);
        GlobalFree(dib);
    }
}

TEST_F(ShowWindow, AWindowThatCannotBeMadeIsAnErrorWithNothingLeft) {
    const PackedDib dib = MakeDib(2, 2);
    ASSERT_NE(dib, 0);
    testing_api::FailCall(testing_api::Call::CreateWindow, 1);
    EXPECT_THROW(dibtool::ShowDib(dib, 1, "picture.bmp"), dibtool::ToolError);
    GlobalFree(dib);
}

}  // namespace
