// Window classes, icons and cursors, system metrics, and the life of windows: creation, showing,
// the z-order and destruction.
#include <gtest/gtest.h>

#include "support/user_test_support.h"

using platform::testing::HandleKind;
using platform::testing::LiveHandles;
using user_test::Log;
using user_test::MessagesTo;
using user_test::UserTest;

namespace {

// Logs the message first, so a refused WM_CREATE still shows in the log. The -1 makes CreateWindow
// give up the new window and return 0; other messages get the default handling.
LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    user_test::Log().push_back(user_test::Logged{window, message, wParam, lParam});
    return message == WM_CREATE ? -1 : DefWindowProc(window, message, wParam, lParam);
}

TEST_F(UserTest, RegisterClassGivesAtomsAndRefusesDuplicatesOfTheSameModuleOnly) {
    // The later records are copies of this one or differ from it in little, so a refusal can be
    // put down to the field that changed.
    const WNDCLASS base{0, user_test::LoggingProc, 0, 0, instance_, 0, 0, 0, nullptr, "Fresh"};
    const ATOM fresh = RegisterClass(&base);
    // Atoms for registered names run from 0xC000 to 0xFFFF, and 0 means failure, so the lower
    // bound checks both.
    EXPECT_GE(fresh, 0xC000);

    WNDCLASS sameName = base;
    sameName.lpszClassName = "FRESH";
    EXPECT_EQ(RegisterClass(&sameName), 0) << "names match without regard to case";

    const HINSTANCE other = platform::CreateInstance(user_test::OtherModule());
    WNDCLASS otherModule = base;
    // The name stays "Fresh", which is still registered for instance_, so success here can only
    // come from looking names up per module.
    otherModule.hInstance = other;
    EXPECT_GE(RegisterClass(&otherModule), 0xC000) << "another module has names of its own";

    struct Case {
        const char* what;
        WNDCLASS record;
    };
    // Each row leaves one thing missing or wrong, and none of the names is in use, so a duplicate
    // cannot be the reason for the refusal.
    const Case incomplete[] = {
        {"no procedure", {0, nullptr, 0, 0, instance_, 0, 0, 0, nullptr, "A"}},
        {"no name", {0, user_test::LoggingProc, 0, 0, instance_, 0, 0, 0, nullptr, nullptr}},
        {"empty name", {0, user_test::LoggingProc, 0, 0, instance_, 0, 0, 0, nullptr, ""}},
        {"unknown instance", {0, user_test::LoggingProc, 0, 0, 0x1234, 0, 0, 0, nullptr, "B"}},
    };
    for (const Case& c : incomplete) EXPECT_EQ(RegisterClass(&c.record), 0) << c.what;
    EXPECT_EQ(RegisterClass(nullptr), 0);
    platform::EndInstance(other);
}

TEST_F(UserTest, ClassesEndWithTheirInstance) {
    const HINSTANCE other = platform::CreateInstance(user_test::OtherModule());
    const WNDCLASS wc{0, user_test::LoggingProc, 0, 0, other, 0, 0, 0, nullptr, "Passing"};
    ASSERT_NE(RegisterClass(&wc), 0);
    platform::EndInstance(other);
    // The new instance comes from the same module and asks for the same name, so a class that
    // outlived the first instance would be refused as a duplicate.
    const HINSTANCE again = platform::CreateInstance(user_test::OtherModule());
    WNDCLASS second = wc;
    second.hInstance = again;
    EXPECT_NE(RegisterClass(&second), 0) << "the first registration went with its instance";
    platform::EndInstance(again);
}

// What a task leaves behind (locked, selected or not) goes when its instance ends; what was
// made before it started is no part of it.
TEST_F(UserTest, MemoryAndGdiObjectsEndWithTheirTask) {
    // This block exists before the counts are taken and before the task starts, so it is part of
    // the baseline and has to survive the clean-up.
    const HGLOBAL before = GlobalAlloc(GMEM_MOVEABLE, 16);
    const HandleKind kinds[] = {HandleKind::GlobalBlock, HandleKind::LocalBlock, HandleKind::DeviceContext,
                                HandleKind::Bitmap,      HandleKind::Brush,      HandleKind::Palette};
    std::vector<std::size_t> counts;
    // The counts are compared with a baseline rather than with zero, since `before` and anything
    // the fixture holds are alive already.
    for (const HandleKind kind : kinds) counts.push_back(LiveHandles(kind));
    const HINSTANCE task = platform::CreateInstance(user_test::OtherModule());
    // From here until EndInstance, what is allocated or created belongs to the task and has to go
    // with it.
    platform::StartInstance(task);
    const HGLOBAL locked = GlobalAlloc(GMEM_MOVEABLE, 1000);
    ASSERT_NE(GlobalLock(locked), nullptr);
    // The handle kept is the one GlobalReAlloc returns, so the clean-up has to cover a block that
    // has grown from 8 to 100 bytes as well as a newly made one.
    const HGLOBAL grown = GlobalReAlloc(GlobalAlloc(GMEM_MOVEABLE, 8), 100, 0);
    const HLOCAL local = LocalAlloc(LMEM_ZEROINIT, 64);
    ASSERT_NE(LocalLock(local), nullptr);
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = CreateBitmap(8, 8, 1, 24, nullptr);
    // The bitmap, and later the brush and palette, stay selected on purpose. GDI objects are not
    // normally deleted while a device context uses them, so the clean-up has to deal with that
    // itself.
    SelectObject(dc, bitmap);
    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    SelectObject(dc, brush);
    const HPALETTE palette = gdi_test::MakePalette("rg");
    ASSERT_NE(SelectPalette(dc, palette, FALSE), 0);
    // This has to come before the task ends: an object that was never made would leave the counts
    // equal too, and the test would pass without showing anything.
    ASSERT_TRUE(grown != 0 && bitmap != 0 && brush != 0 && palette != 0);

    platform::EndInstance(task);
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(LiveHandles(kinds[i]), counts[i]) << "handle kind " << static_cast<int>(kinds[i]);
    }
    // GlobalSize gives 0 for a handle that no longer names a block, so this checks the very
    // handles and not just the totals.
    EXPECT_EQ(GlobalSize(locked), 0u);
    EXPECT_EQ(GlobalSize(grown), 0u);
    EXPECT_EQ(GlobalSize(before), 16u) << "made before the task began";
    GlobalFree(before);

    // With the task over, a new block must not be put down to it. GlobalFree returns 0 on success
    // and the handle itself on failure.
    const HGLOBAL after = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_EQ(GlobalFree(after), 0) << "what is made once the task has ended is nobody's to free";
}

TEST_F(UserTest, LoadIconFindsTheGroupAndItsImage) {
    const HICON icon = LoadIcon(instance_, "TestIcon");
    EXPECT_NE(icon, 0);
    EXPECT_EQ(LoadIcon(instance_, "TESTICON"), icon) << "the same group gives the same icon";
    // Two successful loads and one live icon show that the second call made no new object.
    EXPECT_EQ(LiveHandles(HandleKind::Icon), 1u);
    EXPECT_EQ(LoadIcon(instance_, "Missing"), 0);
    EXPECT_EQ(LoadIcon(instance_, "Orphan"), 0) << "its image is not in the module";
    EXPECT_EQ(LoadIcon(instance_, "Truncated"), 0);
    // Instance 0 asks for the system's own icons, so a name from the module is not found there.
    EXPECT_EQ(LoadIcon(0, "TestIcon"), 0);

    EXPECT_NE(LoadCursor(instance_, MAKEINTRESOURCE(3)), 0);
    // "#3" is the text form of integer identifier 3, so both calls must reach the same resource
    // and give the same handle.
    EXPECT_EQ(LoadCursor(instance_, "#3"), LoadCursor(instance_, MAKEINTRESOURCE(3)));
    EXPECT_EQ(LiveHandles(HandleKind::Cursor), 1u);
    platform::EndInstance(instance_);
    EXPECT_EQ(LiveHandles(HandleKind::Icon), 0u) << "icons go with their instance";
    EXPECT_EQ(LiveHandles(HandleKind::Cursor), 0u);
    // The instance behind instance_ has just been ended, so a fresh one takes its place and the
    // fixture is not left with a dead handle.
    instance_ = platform::CreateInstance(user_test::TestModule());
}

TEST_F(UserTest, TheSystemArrowIsSharedAndNotCounted) {
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    EXPECT_NE(arrow, 0);
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(32513)), 0) << "only the arrow is there";
    EXPECT_EQ(LiveHandles(HandleKind::Cursor), 0u);
}

TEST_F(UserTest, SystemMetricsFollowTheScreenSizeSetting) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kScreenWidth);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), kScreenHeight);
    // The metrics have been read once already, so the new size shows only if the setting is looked
    // up again and not kept from the first call.
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "800x600");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(2), 0);
}

TEST_F(UserTest, CreateWindowSendsCreateFromInsideTheCallAndPlacesChildrenInTheClientArea) {
    // The parent has no WS_VISIBLE, so it stays hidden. Its border takes one pixel on each side,
    // which moves the origin of its client area to (3, 4) on the screen.
    const HWND parent = TopLevel("r", 2, 3, 10, 6, WS_POPUP | WS_BORDER);
    ASSERT_NE(parent, 0);
    EXPECT_EQ(MessagesTo(parent, {WM_CREATE}).size(), 1u) << "sent before CreateWindow returned";
    const HWND child = Child("g", parent, 1, 2, 4, 3);
    ASSERT_NE(child, 0);

    RECT rect{};
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 2 + 1 + 1) << "parent, its border, the child's x";
    EXPECT_EQ(rect.top, 3 + 1 + 2);
    EXPECT_EQ(rect.right - rect.left, 4);
    // A client rectangle starts at 0, 0, so right and bottom are its size: 10 - 2 = 8 and 6 - 2 =
    // 4.
    ASSERT_TRUE(GetClientRect(parent, &rect));
    EXPECT_EQ(rect.right, 8) << "less the border on both sides";
    EXPECT_EQ(rect.bottom, 4);
    EXPECT_EQ(GetParent(child), parent);
    // IsWindowVisible looks at the ancestors as well as at the window's own style, so a hidden
    // parent is enough to make it false.
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
}

TEST_F(UserTest, CreateWindowFailsWithoutItsClassOrParent) {
    EXPECT_EQ(TopLevel("NoSuchClass", 0, 0, 4, 4), 0);
    EXPECT_EQ(Child("r", 0, 0, 0, 4, 4), 0) << "a child needs a parent";
    EXPECT_EQ(Child("r", 0x1234, 0, 0, 4, 4), 0);

    const WNDCLASS refusing{0, RefusingProc, 0, 0, instance_, 0, 0, 0, nullptr, "Refusing"};
    ASSERT_NE(RegisterClass(&refusing), 0);
    EXPECT_EQ(TopLevel("Refusing", 0, 0, 4, 4), 0) << "WM_CREATE gave -1";
    // A refused window must be freed too; returning 0 while keeping the handle alive would fail
    // here.
    EXPECT_EQ(LiveHandles(HandleKind::Window), 0u);
}

TEST_F(UserTest, DestroyWindowTellsParentsBeforeChildrenAndFreesThemAll) {
    const HWND top = TopLevel("r", 0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    const HWND child = Child("g", top, 0, 0, 5, 5);
    const HWND grandchild = Child("b", child, 0, 0, 2, 2);
    const HWND sibling = Child("#", top, 5, 5, 5, 5);
    ASSERT_EQ(GetActiveWindow(), top);
    // Creating the windows has logged messages of its own, so the log is emptied to leave just
    // those of the destruction.
    Log().clear();

    EXPECT_TRUE(DestroyWindow(top));
    std::vector<HWND> order;
    for (const user_test::Logged& entry : user_test::Received(WM_DESTROY)) order.push_back(entry.window);
    // `sibling` was created after `child` and so lies in front of it. The walk finishes one branch
    // before the next: top, sibling, then child followed by its own grandchild.
    EXPECT_EQ(order, (std::vector<HWND>{top, sibling, child, grandchild})) << "siblings from the front one";
    EXPECT_TRUE(user_test::Received(WM_ACTIVATE).empty()) << "a window being destroyed hears no activation";
    for (HWND window : {top, child, grandchild, sibling}) EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_FALSE(DestroyWindow(top)) << "a stale handle";
    EXPECT_EQ(Screen()[0], "................");
}

// Every show command on a hidden top-level window that has never been shown, with another
// window active.
TEST_F(UserTest, ShowCommandsSetVisibilityMinimisingAndActivation) {
    struct Case {
        int command;
        bool visible;
        bool minimised;
        bool activated;
    };
    // The columns are visible, minimised and activated. SW_SHOWMINIMIZED activates the window
    // while SW_MINIMIZE does not, and 42, which is no show command, leaves it hidden.
    const Case cases[] = {
        {SW_HIDE, false, false, false},
        {SW_SHOWNORMAL, true, false, true},
        {SW_SHOWMINIMIZED, true, true, true},
        {SW_SHOWMAXIMIZED, true, false, true},
        {SW_SHOWNOACTIVATE, true, false, false},
        {SW_SHOW, true, false, true},
        {SW_MINIMIZE, true, true, false},
        {SW_SHOWMINNOACTIVE, true, true, false},
        {SW_SHOWNA, true, false, false},
        {SW_RESTORE, true, false, true},
        {42, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // `other` is created visible and so becomes the active window. It covers columns 8 to 15
        // and `window` columns 0 to 7, so row 5 shows both whatever their z-order.
        const HWND other = TopLevel("g", 8, 0, 8, 10, WS_POPUP | WS_VISIBLE);
        const HWND window = TopLevel("r", 0, 0, 8, 10);
        // ShowWindow returns whether the window was visible before the call, not whether the call
        // worked.
        EXPECT_FALSE(ShowWindow(window, c.command)) << "it was hidden before";
        EXPECT_EQ(IsWindowVisible(window) != 0, c.visible);
        EXPECT_EQ(IsIconic(window) != 0, c.minimised);
        EXPECT_EQ(GetActiveWindow(), c.activated ? window : other);
        // A minimised window still counts as visible but leaves its place on the screen empty, so
        // both flags are needed to predict the pixels.
        const bool drawn = c.visible && !c.minimised;
        EXPECT_EQ(Screen()[5], drawn ? "rrrrrrrrgggggggg" : "........gggggggg");
        EXPECT_EQ(ShowWindow(window, SW_HIDE) != 0, c.visible);
        // Both windows go at the end of each round, so the next command again meets a window that
        // has never been shown.
        DestroyWindow(window);
        DestroyWindow(other);
    }
}

TEST_F(UserTest, TopmostWindowsStayAboveWhateverIsActivated) {
    const HWND topmost = TopLevel("r", 0, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    SetWindowPos(topmost, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    // The windows share columns 6 to 9, and the letter there tells which is in front: ten r's mean
    // the topmost one, ten g's this one.
    const HWND plain = TopLevel("g", 6, 0, 10, 10, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), plain);
    EXPECT_EQ(Screen()[0], "rrrrrrrrrrgggggg") << "activated, but below the topmost window";

    SetWindowPos(plain, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(Screen()[0], "rrrrrrrrrrgggggg") << "HWND_TOP stays in its group";

    // Leaving the topmost group puts a window at the front of the ordinary ones, so `plain` needs
    // the HWND_TOP call after it to come forward.
    SetWindowPos(topmost, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    SetWindowPos(plain, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(Screen()[0], "rrrrrrgggggggggg");

    // The roles are now swapped: `plain` joins the topmost group, and HWND_TOP can raise the red
    // window only as far as the front of the ordinary group.
    SetWindowPos(plain, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    SetWindowPos(topmost, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(Screen()[0], "rrrrrrgggggggggg") << "the other one is topmost now";

    SetWindowPos(plain, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    EXPECT_EQ(Screen()[0], "rrrrrrrrrrgggggg") << "HWND_BOTTOM also ends topmost";
}

TEST_F(UserTest, SetWindowPosMovesShowsAndActivates) {
    const HWND window = TopLevel("r", 0, 0, 4, 4);
    // The window was created 4 x 4 and hidden. This places it at (2, 1) with size 3 x 2, so it
    // fills columns 2 to 4 of rows 1 and 2.
    EXPECT_TRUE(SetWindowPos(window, 0, 2, 1, 3, 2, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW));
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_EQ(Screen()[0], "................");
    EXPECT_EQ(Screen()[1], "..rrr...........");
    EXPECT_EQ(Screen()[2], "..rrr...........");
    EXPECT_EQ(Screen()[3], "................");

    // SWP_NOSIZE makes the zero width and height count for nothing, so the 3 x 2 size stays and
    // the window covers columns 10 to 12.
    EXPECT_TRUE(SetWindowPos(window, 0, 10, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(GetActiveWindow(), window) << "no SWP_NOACTIVATE";
    EXPECT_EQ(Screen()[0], "..........rrr...");
    EXPECT_EQ(Screen()[1], "..........rrr...");

    EXPECT_TRUE(SetWindowPos(window, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), 0) << "hiding the active window leaves nothing active";
    EXPECT_FALSE(SetWindowPos(0x1234, 0, 0, 0, 0, 0, 0));
}

}  // namespace
