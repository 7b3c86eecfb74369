// Painting: what reaches the screen when windows are shown, erased, framed, painted, clipped and
// stacked, and the invalid areas behind WM_PAINT.
#include <gtest/gtest.h>

#include "support/user_test_support.h"

using gdi_test::Picture;
using platform::testing::Call;
using platform::testing::HandleKind;
using platform::testing::LiveHandles;
using user_test::Log;
using user_test::MessagesTo;
using user_test::UserTest;

namespace {

// Fills the whole client area (and well beyond it) with a stock brush, through the given context.
void Scribble(HDC dc, int brush = WHITE_BRUSH) {
    // The old brush is put back at the end, because a context that belongs to its window keeps its
    // selections after release.
    const HGDIOBJ old = SelectObject(dc, GetStockObject(brush));
    // The rectangle runs from -100 to 900 both ways, far past the 16 by 10 screen, so what changes
    // on the screen is decided by the context's clipping alone.
    PatBlt(dc, -100, -100, 1000, 1000, PATCOPY);
    SelectObject(dc, old);
}

TEST_F(UserTest, ABorderedChildIsFramedErasedAndClippedToItsParent) {
    const HWND parent = TopLevel("b", 1, 1, 12, 7);
    // Partly outside the parent's client area, on the right and at the bottom.
    const HWND child = Child("r", parent, 6, 2, 8, 7, WS_CHILD | WS_VISIBLE | WS_BORDER);
    ASSERT_NE(child, 0);
    ShowWindow(parent, SW_SHOWNORMAL);
    // The child's frame starts at screen (7, 3), the parent's (1, 1) plus (6, 2), and would reach
    // column 14 and row 9. The parent ends at column 12 and row 7, so the right and bottom borders
    // are cut off. The border is black, which prints as '.' like the empty screen.
    EXPECT_EQ(Screen(), (Picture{
                            "................",
                            ".bbbbbbbbbbbb...",
                            ".bbbbbbbbbbbb...",
                            ".bbbbbb.........",
                            ".bbbbbb.rrrrr...",
                            ".bbbbbb.rrrrr...",
                            ".bbbbbb.rrrrr...",
                            ".bbbbbb.rrrrr...",
                            "................",
                            "................",
                        }));
}

TEST_F(UserTest, AParentDrawsAroundItsChildrenAndSiblingsAroundEachOther) {
    const HWND parent = TopLevel("b", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    const HWND lower = Child("r", parent, 2, 2, 6, 4);
    const HWND upper = Child("g", parent, 5, 3, 6, 4);  // created last: in front of `lower`
    ASSERT_NE(upper, 0);
    // Nothing is drawn through `upper`, so its green must survive both fills. Each fill reaches
    // far beyond its own window, so a missing clip would show at once.
    for (const auto& [window, brush] : {std::pair{parent, WHITE_BRUSH}, std::pair{lower, BLACK_BRUSH}}) {
        const HDC dc = GetDC(window);
        Scribble(dc, brush);
        ReleaseDC(window, dc);
    }
    // `lower` covers columns 2 to 7 and rows 2 to 5, `upper` columns 5 to 10 and rows 3 to 6.
    // Where they overlap, columns 5 to 7 of rows 3 to 5, green has to stay.
    EXPECT_EQ(Screen(), (Picture{
                            "################",
                            "################",
                            "##......########",
                            "##...gggggg#####",
                            "##...gggggg#####",
                            "##...gggggg#####",
                            "#####gggggg#####",
                            "################",
                            "################",
                            "################",
                        }))
        << "the parent's white goes around both children, the lower child's black around the upper one";
}

TEST_F(UserTest, PaintingIsClippedToTheInvalidPartAndValidatesIt) {
    const HWND window = TopLevel("b", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    std::vector<PAINTSTRUCT> paints;
    const user_test::HandlerScope handling([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        // BeginPaint clips the context to the invalid area and marks that area valid, so the
        // scribble can't spill over and the next UpdateWindow has nothing to send.
        BeginPaint(hwnd, &ps);
        Scribble(ps.hdc);
        EndPaint(hwnd, &ps);
        paints.push_back(ps);
        return 0;
    });
    UpdateWindow(window);
    ASSERT_EQ(paints.size(), 1u) << "shown: the whole window waits to be painted";
    EXPECT_EQ(Screen()[9], "################");

    // Right and bottom are exclusive: the part is columns 2 to 4 of rows 1 and 2, hence the three
    // '#' in two rows below.
    const RECT part{2, 1, 5, 3};
    InvalidateRect(window, &part, TRUE);
    // A context from GetDC is not limited to the invalid part, and drawing through it validates
    // nothing. Blackening the whole window first makes the white of the coming WM_PAINT stand out,
    // and the part still waits to be painted.
    const HDC dc = GetDC(window);
    PatBlt(dc, 0, 0, 16, 10, BLACKNESS);
    ReleaseDC(window, dc);
    UpdateWindow(window);
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(paints[1].rcPaint.left, 2);
    EXPECT_EQ(paints[1].rcPaint.bottom, 3);
    EXPECT_FALSE(paints[1].fErase) << "the class brush erased it";
    EXPECT_EQ(Screen()[0], "................");
    EXPECT_EQ(Screen()[1], "..###...........");
    EXPECT_EQ(Screen()[2], "..###...........");
    EXPECT_EQ(Screen()[3], "................");

    UpdateWindow(window);
    EXPECT_EQ(paints.size(), 2u) << "nothing is invalid any more";
}

TEST_F(UserTest, ErasingAsksForTheBackgroundAndTellsWhenNobodyErased) {
    // The eighth field, the background brush, is 0, so the default handling of WM_ERASEBKGND has
    // nothing to erase with.
    const WNDCLASS bare{0, user_test::LoggingProc, 0, 0, instance_, 0, 0, 0, nullptr, "Bare"};
    ASSERT_NE(RegisterClass(&bare), 0);
    const HWND window = TopLevel("Bare", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(MessagesTo(window, {WM_SHOWWINDOW, WM_NCPAINT, WM_ERASEBKGND}),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_NCPAINT, WM_ERASEBKGND}))
        << "showing draws the frame and erases at once";
    // TRUE asks for the background to be erased. BeginPaint sends WM_ERASEBKGND for it, and fErase
    // stays set when the answer says that nobody erased.
    InvalidateRect(window, nullptr, TRUE);
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EXPECT_TRUE(ps.fErase) << "a class without a brush erases nothing";
    EndPaint(window, &ps);
    // The paint before this one has used up the erase request, so with FALSE none is left and
    // BeginPaint must not send WM_ERASEBKGND.
    InvalidateRect(window, nullptr, FALSE);
    // Earlier erase messages have to go from the log, or the check for none would find them.
    Log().clear();
    BeginPaint(window, &ps);
    EXPECT_TRUE(MessagesTo(window, {WM_ERASEBKGND}).empty());
    EndPaint(window, &ps);
}

TEST_F(UserTest, ChildrenAndParentsThatMoveLeaveNothingBehind) {
    const HWND parent = TopLevel("b", 0, 0, 8, 6, WS_POPUP | WS_VISIBLE);
    const HWND child = Child("r", parent, 1, 1, 3, 2);
    ASSERT_NE(child, 0);
    // SWP_NOSIZE makes the two zero sizes count for nothing. The child goes from (1, 1) to (4, 3),
    // and the parent's blue must fill the place it left without an UpdateWindow in between.
    SetWindowPos(child, 0, 4, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(Screen(), (Picture{
                            "bbbbbbbb........",
                            "bbbbbbbb........",
                            "bbbbbbbb........",
                            "bbbbrrrb........",
                            "bbbbrrrb........",
                            "bbbbbbbb........",
                            "................",
                            "................",
                            "................",
                            "................",
                        }));
    // The child is placed relative to its parent, so it travels along without a call of its own:
    // (4, 3) within the parent is now (12, 7) on the screen.
    SetWindowPos(parent, 0, 8, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(Screen(), (Picture{
                            "................",
                            "................",
                            "................",
                            "................",
                            "........bbbbbbbb",
                            "........bbbbbbbb",
                            "........bbbbbbbb",
                            "........bbbbrrrb",
                            "........bbbbrrrb",
                            "........bbbbbbbb",
                        }));
}

TEST_F(UserTest, HiddenAndMinimisedWindowsAreNeitherDrawnNorPainted) {
    const HWND parent = TopLevel("b", 0, 0, 16, 10);
    const HWND child = Child("r", parent, 0, 0, 4, 4);
    // The child has the visible style but its parent is still hidden, so the invalid area must not
    // lead to a paint message.
    InvalidateRect(child, nullptr, TRUE);
    UpdateWindow(child);
    // The same again with the parent minimised: it counts as shown now, but its client area is not
    // on the screen.
    ShowWindow(parent, SW_SHOWMINNOACTIVE);
    InvalidateRect(child, nullptr, TRUE);
    UpdateWindow(child);
    // The log was not cleared in between, so this one check covers both the hidden and the
    // minimised case.
    EXPECT_TRUE(MessagesTo(child, {WM_PAINT, WM_ERASEBKGND, WM_NCPAINT}).empty());
    EXPECT_EQ(Screen()[0], "................");

    ShowWindow(parent, SW_RESTORE);
    EXPECT_EQ(Screen()[0], "rrrrbbbbbbbbbbbb") << "restoring brings both onto the screen";
}

TEST_F(UserTest, AnOwnContextIsTheSameEveryTimeAndGoesWithItsWindow) {
    const std::string owning = RegisterColour('g', CS_OWNDC);
    // Counted after the class is registered and before the window exists, so the difference is
    // what the window itself holds.
    const std::size_t before = LiveHandles(HandleKind::DeviceContext);
    const HWND window = TopLevel(owning, 0, 0, 8, 8, WS_POPUP | WS_VISIBLE);
    // The context is made along with the window, before the first GetDC.
    EXPECT_EQ(LiveHandles(HandleKind::DeviceContext), before + 1);
    const HDC dc = GetDC(window);
    // Releasing an own context succeeds but does not free it: the handle stays valid and comes
    // back from BeginPaint and GetDC below.
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    PAINTSTRUCT ps;
    EXPECT_EQ(BeginPaint(window, &ps), dc);
    EndPaint(window, &ps);
    // This GetDC is not paired with a release; destroying the window must still bring the count
    // back to `before`.
    EXPECT_EQ(GetDC(window), dc);
    EXPECT_EQ(LiveHandles(HandleKind::DeviceContext), before + 1);
    DestroyWindow(window);
    EXPECT_EQ(LiveHandles(HandleKind::DeviceContext), before);
}

TEST_F(UserTest, TheScreensOwnContextDrawsOverWindowsUntilTheyAreComposedAgain) {
    const HWND window = TopLevel("r", 0, 0, 4, 4, WS_POPUP | WS_VISIBLE);
    const HDC dc = GetDC(window);
    // A release has to name the window that the context was got for; the failed attempt leaves it
    // held, so the correct one after it still succeeds.
    EXPECT_EQ(ReleaseDC(0, dc), 0) << "the context is the window's";
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, dc), 0) << "released already";
    RECT all{0, 0, 16, 10};
    // Window 0 stands for the whole screen, and this context is not clipped by the windows on it.
    const HDC screen = GetDC(0);
    EXPECT_EQ(FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
    ReleaseDC(0, screen);
    EXPECT_EQ(Screen()[0], "################") << "the screen's own context draws over windows";
    // Repainting brings back the window's own 4 columns. The white beside them stays, since no
    // window there is composed again.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    EXPECT_EQ(Screen()[0], "rrrr############") << "until they are composed again";
}

}  // namespace
