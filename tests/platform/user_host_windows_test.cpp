// What a host is sent: a window with its children as the parts of their stores, which the host
// puts one over another; and where the host cannot place windows (a Wayland compositor), one shown
// window as it is, and several as the composed screen in one full-screen window, each time with
// every pixel that its windows show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "backend/backend.h"
#include "support/user_test_support.h"
#include "user/window_system.h"

namespace backend = platform::backend;
using gdi_test::Picture;

namespace {

// Whether the host below places windows, as an X server does, or not, as a compositor.
bool g_hostPlaces = false;

// Shows each window it is sent as a picture of its own size, as a compositor would.
class CompositorLike final : public backend::Backend {
public:
    bool PlacesWindows() const override { return g_hostPlaces; }
    void Arrange(const backend::WindowLayout& layout) override {
        layout_ = layout;
        std::map<std::uint16_t, Picture> kept;
        for (const backend::WindowPlacement& placed : layout.windows) {
            Picture& shown = kept[placed.window];
            const auto found = shown_.find(placed.window);
            const bool sameSize = found != shown_.end() && static_cast<int>(found->second.size()) == placed.height &&
                                  !found->second.empty() && static_cast<int>(found->second[0].size()) == placed.width;
            // A new or resized window has lost its pixels: '?' until it is sent them again.
            shown = sameSize ? found->second
                             : Picture(static_cast<std::size_t>(placed.height),
                                       std::string(static_cast<std::size_t>(placed.width), '?'));
        }
        shown_ = std::move(kept);
    }
    void UpdateWindow(std::uint16_t window, const backend::WindowPixels& pixels) override {
        const backend::WindowPlacement* placed = PlacementOf(window);
        if (placed == nullptr) return;
        Picture& shown = shown_[window];
        for (int y = pixels.changed.top; y < pixels.changed.bottom; ++y) {
            for (int x = pixels.changed.left; x < pixels.changed.right; ++x) {
                const std::size_t at = static_cast<std::size_t>(y - pixels.area.top) * pixels.stride +
                                       static_cast<std::size_t>(x - pixels.area.left);
                shown[static_cast<std::size_t>(y - placed->y)][static_cast<std::size_t>(x - placed->x)] =
                    gdi_test::NameOf(pixels.pixels[at]);
            }
        }
    }

    const backend::WindowLayout& Layout() const { return layout_; }
    const Picture& Shown(std::uint16_t window) { return shown_[window]; }

private:
    const backend::WindowPlacement* PlacementOf(std::uint16_t window) const {
        for (const backend::WindowPlacement& placed : layout_.windows) {
            if (placed.window == window) return &placed;
        }
        return nullptr;
    }

    backend::WindowLayout layout_;
    std::map<std::uint16_t, Picture> shown_;
};

CompositorLike* g_compositor = nullptr;

std::unique_ptr<backend::Backend> CreateCompositorLike() {
    auto created = std::make_unique<CompositorLike>();
    g_compositor = created.get();
    return created;
}
// Under the name of a driver that the settings know, entered ahead of the real one: each case runs
// in a process of its own.
const backend::Driver kCompositorLike{"sdl2", "shows windows it cannot place", CreateCompositorLike};

class HostWindowsTest : public user_test::UserTest {
protected:
    void UseTheCompositor(bool places = false) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        g_hostPlaces = places;
        backend::RegisterDriver(kCompositorLike);
        platform::testing::OverrideSetting("P16_BACKEND", "sdl2");
        backend::EndActiveBackend();  // chosen anew, from the setting
    }
    // Ends a case's process, with the failures it met on its standard error.
    [[noreturn]] static void EndCase() {
        std::exit(::testing::Test::HasFailure() ? 1 : 0);  // NOLINT(concurrency-mt-unsafe): the case's own process
    }

    HWND Shown(const std::string& className, int x, int y, int width, int height) {
        const HWND window = TopLevel(className, x, y, width, height);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
        return window;
    }
    static void Present() { platform::user::PresentSettledFrame(); }
    void OneWindowThenTwoThenOne();
    void ChildrenOverOneAnother();
};

TEST_F(HostWindowsTest, AWindowsChildrenReachTheHostOverItAndOverOneAnother) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UseTheCompositor(true);
            ChildrenOverOneAnother();
            EndCase();
        },
        testing::ExitedWithCode(0), "");
}

void HostWindowsTest::ChildrenOverOneAnother() {
    const HWND parent = Shown("b", 0, 0, 16, 10);
    const HWND lower = Child("r", parent, 2, 2, 6, 4);
    const HWND upper = Child("g", parent, 5, 3, 6, 4);  // in front of `lower`
    Child("#", upper, 1, 1, 2, 2);                      // a grandchild, within `upper`
    Child("r", parent, 12, 6, 6, 6);                    // reaching out of the parent
    ASSERT_NE(lower, 0);
    Present();
    ASSERT_NE(g_compositor, nullptr);
    EXPECT_EQ(g_compositor->Shown(parent), Screen());
    EXPECT_EQ(Screen()[4], "bbrrrg##gggbbbbb") << "each child over its parent, the upper one over the lower";
    EXPECT_EQ(Screen()[6], "bbbbbggggggbrrrr") << "a child clipped to its parent";

    // What changes in one child reaches the host over the rest again.
    SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Present();
    EXPECT_EQ(g_compositor->Shown(parent), Screen());
    EXPECT_EQ(Screen()[4], "bbrrrrrrgggbbbbb") << "the lower child now in front";
    DestroyWindow(parent);
}

TEST_F(HostWindowsTest, OneWindowGoesAsItselfAndSeveralAsTheComposedScreen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            UseTheCompositor();
            OneWindowThenTwoThenOne();
            EndCase();
        },
        testing::ExitedWithCode(0), "");
}

void HostWindowsTest::OneWindowThenTwoThenOne() {
    const HWND red = Shown("r", 0, 0, 8, 6);
    Present();
    ASSERT_NE(g_compositor, nullptr);
    ASSERT_EQ(g_compositor->Layout().windows.size(), 1u);
    EXPECT_EQ(g_compositor->Layout().windows[0].window, red);
    EXPECT_EQ(g_compositor->Shown(red), Picture(6, "rrrrrrrr"));

    const HWND green = Shown("g", 4, 3, 8, 6);
    Present();
    ASSERT_EQ(g_compositor->Layout().windows.size(), 1u);
    const backend::WindowPlacement& screen = g_compositor->Layout().windows[0];
    EXPECT_TRUE(screen.full_screen);
    EXPECT_TRUE(screen.shown);
    EXPECT_EQ(screen.width, kScreenWidth);
    EXPECT_EQ(screen.height, kScreenHeight);
    EXPECT_EQ(g_compositor->Shown(screen.window), Screen());
    EXPECT_EQ(Screen()[4], "rrrrgggggggg....") << "the windows overlap, the green one in front";

    // What changes later reaches the composed window too.
    SetWindowPos(green, 0, 6, 4, 8, 6, SWP_NOZORDER | SWP_NOACTIVATE);
    Present();
    EXPECT_EQ(g_compositor->Shown(g_compositor->Layout().windows[0].window), Screen());

    // Back to one window: it is sent whole again, as itself.
    ShowWindow(green, SW_HIDE);
    Present();
    ASSERT_EQ(g_compositor->Layout().windows.size(), 2u);
    EXPECT_EQ(g_compositor->Shown(red), Picture(6, "rrrrrrrr"));
    DestroyWindow(green);
    DestroyWindow(red);
}

}  // namespace
