// Activation, mouse input, the message queue, and what the window system does while a call blocks.
#include <gtest/gtest.h>

#include "support/user_test_support.h"

using platform::testing::InjectClick;
using platform::testing::InjectFocus;
using user_test::Log;
using user_test::Logged;
using user_test::MessagesTo;
using user_test::Received;
using user_test::UserTest;

namespace {

// A silent 8-bit mono WAVE image of 10 s: long enough that even as fast as the sink takes it, the
// sound still plays when the blocked caller first looks.
std::vector<std::uint8_t> SilentWave() {
    // The canonical 44-byte header for PCM at 8000 samples a second, one byte each. The zeros
    // after "RIFF" and after "data" are placeholders that the loop below fills in.
    std::vector<std::uint8_t> image = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                       ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                                       0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    const std::uint32_t samples = 80000;
    // Eight-bit WAVE samples are unsigned, so silence is the midpoint 0x80; zeros would be a full
    // negative swing.
    image.insert(image.end(), samples, 0x80);
    // The RIFF size leaves out the first 8 bytes, the tag and the size field itself: 44 + 80000 -
    // 8 = 80036.
    const std::uint32_t riff = static_cast<std::uint32_t>(image.size()) - 8;
    // Both sizes are stored low byte first whatever the machine's own order: 80036 (0x138A4)
    // becomes A4 38 01 00 at offset 4, and 80000 becomes 80 38 01 00 at offset 40.
    for (int i = 0; i < 4; ++i) {
        image[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
        image[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(samples >> (8 * i));
    }
    return image;
}

TEST_F(UserTest, ActivationMovesFromOneWindowToTheOther) {
    const HWND first = TopLevel("r", 0, 0, 8, 10, WS_POPUP | WS_VISIBLE);
    const HWND second = TopLevel("g", 8, 0, 8, 10);
    // `first` was activated when it was created visible; dropping that entry leaves just the two
    // messages of the handover, the loser's before the gainer's.
    Log().clear();
    ShowWindow(second, SW_SHOW);
    const std::vector<Logged> activations = Received(WM_ACTIVATE);
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[0].window, first);
    EXPECT_EQ(activations[0].wParam, WA_INACTIVE);
    EXPECT_EQ(LOWORD(static_cast<DWORD>(activations[0].lParam)), second) << "the window gaining activation";
    EXPECT_EQ(activations[1].window, second);
    EXPECT_EQ(activations[1].wParam, WA_ACTIVE);
    EXPECT_EQ(GetFocus(), second) << "DefWindowProc gave it the focus";
    EXPECT_EQ(MessagesTo(first, {WM_KILLFOCUS}).size(), 1u);

    Log().clear();
    ShowWindow(second, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), first) << "the front window on the screen takes over";
    EXPECT_EQ(MessagesTo(second, {WM_ACTIVATE}), std::vector<UINT>{WM_ACTIVATE});
}

// Activation is re-entered here: creating `other` deactivates `stubborn`, whose handler takes
// activation back before the outer change has finished. The outer change must then notice this and
// stop, or `other` would still be told that it is active.
TEST_F(UserTest, AWindowThatTakesActivationBackKeepsIt) {
    const HWND stubborn = TopLevel("r", 0, 0, 8, 10, WS_POPUP | WS_VISIBLE);
    const user_test::HandlerScope handling(
        [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            // Reacting to the loss alone matters, since taking activation back sends this window a
            // WM_ACTIVATE as well, with WA_ACTIVE, which has to fall through to the default
            // handling.
            if (window == stubborn && message == WM_ACTIVATE && wParam == WA_INACTIVE) {
                SetWindowPos(stubborn, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
                return 0;
            }
            return std::nullopt;
        });
    const HWND other = TopLevel("g", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), stubborn);
    std::vector<std::pair<HWND, WPARAM>> activations;
    for (const Logged& entry : Received(WM_ACTIVATE)) activations.emplace_back(entry.window, entry.wParam);
    // The log is not cleared, so the first pair comes from the creation of `stubborn`. The next is
    // the loss its handler answers, and the last two are sent from within that answer.
    const std::vector<std::pair<HWND, WPARAM>> expected = {
        {stubborn, WA_ACTIVE}, {stubborn, WA_INACTIVE}, {other, WA_INACTIVE}, {stubborn, WA_ACTIVE}};
    EXPECT_EQ(activations, expected) << "the newcomer never hears that it was active";
    // Being topmost, `stubborn` keeps its 8 columns, and the 16 wide newcomer shows only to the
    // right of them.
    EXPECT_EQ(Screen()[0], "rrrrrrrrgggggggg");
}

TEST_F(UserTest, ClicksGoToTheFrontWindowUnderThePointInClientCoordinates) {
    const HWND back = TopLevel("b", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    const HWND front = Child("r", back, 4, 2, 6, 6, WS_CHILD | WS_VISIBLE | WS_BORDER);
    // Created last and visible, so it holds the activation, and the click on `back` has something
    // to take over.
    const HWND other = TopLevel("g", 12, 0, 4, 4, WS_POPUP | WS_VISIBLE);
    ASSERT_EQ(GetActiveWindow(), other);
    Log().clear();
    // Screen point (6, 5) lies in `front`, whose frame starts at (4, 2). Its one pixel border puts
    // the client origin at (5, 3), so the message must carry (1, 2).
    InjectClick(6, 5);
    platform::testing::DeliverPendingEvents();

    ASSERT_EQ(Received(WM_ACTIVATE).size(), 2u);
    EXPECT_EQ(Received(WM_ACTIVATE)[1].window, back) << "the click activates the top-level window";
    EXPECT_EQ(Received(WM_ACTIVATE)[1].wParam, WA_CLICKACTIVE);
    const std::vector<Logged> downs = Received(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].window, front) << "children come before their parents";
    EXPECT_EQ(downs[0].lParam, static_cast<LPARAM>(MAKELONG(6 - 5, 5 - 3))) << "inside the border";
    EXPECT_EQ(MessagesTo(front, {WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

    Log().clear();
    // Point (1, 1) lies outside `front`, so this double click reaches `back` itself.
    InjectClick(1, 1, true);
    platform::testing::DeliverPendingEvents();
    // WM_LBUTTONDBLCLK is in the filter so that one sent by mistake would show up in the list.
    EXPECT_EQ(MessagesTo(back, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}))
        << "a class without CS_DBLCLKS gets two presses";
    EXPECT_TRUE(Received(WM_ACTIVATE).empty()) << "already active";
}

TEST_F(UserTest, DoubleClicksNeedTheClassStyle) {
    const std::string clicking = RegisterColour('r', CS_DBLCLKS);
    const HWND window = TopLevel(clicking, 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    InjectClick(3, 3, true);
    platform::testing::DeliverPendingEvents();
    // The double click message replaces the second press and does not follow it; each press still
    // has its own release.
    EXPECT_EQ(MessagesTo(window, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    InjectClick(3, 3);  // nobody takes it: the window is gone
    // The window goes after the click was queued but before it is delivered, so the event must be
    // dropped without staying in the queue.
    DestroyWindow(window);
    platform::testing::DeliverPendingEvents();
    EXPECT_EQ(platform::testing::PendingEvents(), 0u);
}

TEST_F(UserTest, TheHostsActivationEventsReachTheWindowProcedure) {
    const HWND window = TopLevel("r", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    Log().clear();
    // The gain is sent twice on purpose: the second must reach the procedure too, although the
    // window is active by then.
    for (bool gained : {false, true, true}) InjectFocus(window, gained);
    // No window has this handle, so the event must add nothing to the three states expected below.
    InjectFocus(0x1234, false);
    platform::testing::DeliverPendingEvents();
    std::vector<WPARAM> states;
    for (const Logged& entry : Received(WM_ACTIVATE)) states.push_back(entry.wParam);
    EXPECT_EQ(states, (std::vector<WPARAM>{WA_INACTIVE, WA_ACTIVE, WA_ACTIVE}));
    EXPECT_EQ(GetActiveWindow(), window);
}

TEST_F(UserTest, GetMessageTakesPostedThenInputThenQuitThenPaint) {
    const HWND window = TopLevel("r", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);  // waits to be painted
    InjectClick(1, 1);
    // Posted after the click was injected, yet it must come out first: the order depends on the
    // kind of message, not on when it arrived.
    PostMessage(window, WM_USER, 7, 8);
    PostQuitMessage(3);
    std::vector<UINT> order;
    MSG msg;
    // GetMessage returns zero for WM_QUIT, which ends the loop before the quit is recorded or
    // dispatched, but `msg` still holds it for the checks below.
    while (GetMessage(&msg, 0, 0, 0)) {
        order.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3);
    EXPECT_EQ(MessagesTo(window, {WM_USER}).size(), 1u) << "dispatched to the window procedure";

    // The window has been invalid all along, but its WM_PAINT is handed out when nothing else is
    // waiting.
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0)) << "the quit message came once";
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, window);
    DispatchMessage(&msg);
    EXPECT_FALSE(TranslateMessage(&msg));
}

TEST_F(UserTest, SendMessageCallsTheProcedureAtOnce) {
    const HWND window = TopLevel("r", 0, 0, 4, 4);
    // The handler answers for whichever window it is called with, so the 0 for the unknown handle
    // below shows that no procedure ran; a call would have given 42.
    const user_test::HandlerScope handling([](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) return static_cast<LRESULT>(wParam) * 2;
        return std::nullopt;
    });
    EXPECT_EQ(SendMessage(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(SendMessage(0x1234, WM_USER, 21, 0), 0);
    EXPECT_FALSE(PostMessage(0x1234, WM_USER, 0, 0));
}

TEST_F(UserTest, WhileASoundPlaysClicksArriveAndWindowsArePainted) {
    const HWND window = TopLevel("r", 0, 0, 16, 10, WS_POPUP | WS_VISIBLE);
    // Nothing has been painted yet, so a WM_PAINT found later must come from the wait inside
    // sndPlaySound.
    ASSERT_EQ(MessagesTo(window, {WM_PAINT}).size(), 0u);
    const std::vector<std::uint8_t> wave = SilentWave();
    bool hookRan = false;
    // The click is injected from within the wait itself. Injected before the call, it would not
    // show that input arriving during the wait is picked up.
    platform::testing::AtNextWaitPump([&] {
        hookRan = true;
        InjectClick(2, 2);
    });
    platform::testing::OverrideSetting("P16_AUDIO", "fast");
    // With SND_MEMORY the pointer is the WAVE image and not a file name. Without SND_ASYNC the
    // call blocks until the sound ends, so `wave` has to stay alive throughout.
    ASSERT_TRUE(sndPlaySound(reinterpret_cast<LPCSTR>(wave.data()), SND_MEMORY));
    ASSERT_TRUE(hookRan);
    // The pending paint is older than the click but still comes after it, as input goes before
    // painting here too.
    EXPECT_EQ(MessagesTo(window, {WM_PAINT, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_PAINT}))
        << "all before sndPlaySound returned";
    platform::testing::WaitUntilAudioIdle();
}

}  // namespace
