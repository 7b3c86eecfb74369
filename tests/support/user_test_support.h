// A small module, window classes of plain colours, and a window procedure that logs every
// message, for the tests of the window system. Screens are small, so that a test can state every
// pixel as a picture (one character per pixel, in gdi_test's legend).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "support/gdi_test_support.h"
#include "support/platform_fixture.h"

namespace user_test {

struct Logged {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

// What a window does with a message in place of DefWindowProc; nothing: DefWindowProc.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
inline Handler& CurrentHandler() {
    static Handler handler;
    return handler;
}

// The handler in place for as long as the scope lives. A handler captures the test's locals, and
// the fixture's tear-down still sends messages (ending the instance destroys its windows): the
// scope, declared after what its handler captures, takes the handler away before they go.
class HandlerScope {
public:
    explicit HandlerScope(Handler handler) { CurrentHandler() = std::move(handler); }
    ~HandlerScope() { CurrentHandler() = nullptr; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

inline LRESULT CALLBACK LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back(Logged{window, message, wParam, lParam});
    if (CurrentHandler()) {
        if (std::optional<LRESULT> result = CurrentHandler()(window, message, wParam, lParam)) return *result;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The messages of one kind, in order.
inline std::vector<Logged> Received(UINT message) {
    std::vector<Logged> out;
    for (const Logged& entry : Log()) {
        if (entry.message == message) out.push_back(entry);
    }
    return out;
}

// The messages one window got, in order, of those in `interesting`.
inline std::vector<UINT> MessagesTo(HWND window, std::vector<UINT> interesting) {
    std::vector<UINT> out;
    for (const Logged& entry : Log()) {
        if (entry.window != window) continue;
        for (UINT message : interesting) {
            if (entry.message == message) out.push_back(message);
        }
    }
    return out;
}

// An icon group of one entry naming the icon image `image`, as the resource compiler lays it out.
inline const BYTE kIconGroup[] = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x28, 0, 0, 0, 7, 0};
inline const BYTE kOrphanGroup[] = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x28, 0, 0, 0, 9, 0};
inline const BYTE kTruncatedGroup[] = {0, 0, 1, 0, 1, 0, 32, 32};
inline const BYTE kIconImage[40] = {40};

inline const platform::ResourceRecord kResources[] = {
    {RT_GROUP_ICON, nullptr, 0, "TESTICON", 0, kIconGroup},
    {RT_GROUP_ICON, nullptr, 0, "ORPHAN", 0, kOrphanGroup},
    {RT_GROUP_ICON, nullptr, 0, "TRUNCATED", 0, kTruncatedGroup},
    {RT_ICON, nullptr, 7, nullptr, 0, kIconImage},
    {RT_GROUP_CURSOR, nullptr, 3, nullptr, 0, kIconGroup},
    {RT_CURSOR, nullptr, 7, nullptr, 0, kIconImage},
};

inline const platform::ModuleRecord& TestModule() {
    static const platform::ModuleRecord module{"usertest", "window system tests", 0x030A, 1024, 8192, true, kResources,
                                               {}};
    return module;
}

inline const platform::ModuleRecord& OtherModule() {
    static const platform::ModuleRecord module{"other", "another module", 0x030A, 1024, 8192, true, {}, {}};
    return module;
}

// A window system on a 16 x 10 screen, with one instance and a class per colour of the legend
// ("r", "g", "b", "#", "."), each with the logging window procedure.
class UserTest : public PlatformTest {
protected:
    static constexpr int kScreenWidth = 16;
    static constexpr int kScreenHeight = 10;

    void SetUp() override {
        PlatformTest::SetUp();
        platform::testing::OverrideSetting("P16_SCREEN_SIZE", "16x10");
        Log().clear();
        CurrentHandler() = nullptr;
        instance_ = platform::CreateInstance(TestModule());
        for (char colour : std::string("rgb#.")) RegisterColour(colour, 0);
    }
    void TearDown() override {
        EXPECT_FALSE(CurrentHandler()) << "a handler outlived its test: install it with a HandlerScope";
        CurrentHandler() = nullptr;
        platform::EndInstance(instance_);
        for (HBRUSH brush : brushes_) DeleteObject(brush);
        platform::testing::ClearSettingOverrides();
        PlatformTest::TearDown();
    }

    // Registers a class that erases with the colour; it is named by the colour, followed by the
    // class style in decimal when that is not 0.
    std::string RegisterColour(char colour, UINT style) {
        const HBRUSH brush = CreateSolidBrush(gdi_test::ColorrefOf(gdi_test::ColourOf(colour)));
        brushes_.push_back(brush);
        std::string name(1, colour);
        if (style != 0) name += std::to_string(style);
        const WNDCLASS wc{style, LoggingProc, 0, 0, instance_, 0, 0, brush, nullptr, name.c_str()};
        EXPECT_NE(RegisterClass(&wc), 0) << name;
        return name;
    }

    HWND TopLevel(const std::string& className, int x, int y, int width, int height, DWORD style = WS_POPUP) {
        return CreateWindow(className.c_str(), nullptr, style, x, y, width, height, 0, 0, instance_, nullptr);
    }
    HWND Child(const std::string& className, HWND parent, int x, int y, int width, int height,
               DWORD style = WS_CHILD | WS_VISIBLE) {
        return CreateWindow(className.c_str(), nullptr, style, x, y, width, height, parent, 0, instance_, nullptr);
    }

    static gdi_test::Picture Screen() { return gdi_test::ScreenPicture(kScreenWidth, kScreenHeight); }

    HINSTANCE instance_ = 0;

private:
    std::vector<HBRUSH> brushes_;
};

}  // namespace user_test
