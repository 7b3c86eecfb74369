// The message queue: posted messages, input, the quit message and WM_PAINT, and sending and
// dispatching messages to window procedures.
#include <chrono>
#include <deque>
#include <thread>

#include "core/calls.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// How long GetMessage sleeps between looks at the backend while nothing is there.
constexpr auto kIdlePeriod = std::chrono::milliseconds(1);

// Posted and input messages are kept apart so that TakeNext can serve the posted ones first.
// Quitting is a flag with its code, not an entry, so it cannot overtake a matching message in
// either list.
struct Queue {
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit = false;
    int quit_code = 0;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// A window of 0 lets messages for any window through, otherwise the handle must be equal, so a
// child's messages do not match its parent. A range of 0 to 0 means no range; 5 to 5 lets only
// message 5 through.
struct Filter {
    HWND window;
    UINT first;
    UINT last;

    bool Matches(const MSG& message) const {
        if (window != 0 && message.hwnd != window) return false;
        if (first == 0 && last == 0) return true;
        return message.message >= first && message.message <= last;
    }
};

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT pt) {
    return MSG{window, message, wParam, lParam, MessageTime(), pt};
}

// Takes the oldest match and leaves the others in their order. The message is copied before erase,
// which invalidates the iterator, so the loop must end there.
bool TakeMatching(std::deque<MSG>& queue, const Filter& filter, MSG& out) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (filter.Matches(*it)) {
            out = *it;
            queue.erase(it);
            return true;
        }
    }
    return false;
}

// Moves what the backend has into the input queue; activation changes are sent on the way.
void TakeInput() {
    // Goes before the loop, so that a close event it posts is there to be taken in the same pass.
    PostEndRequests();
    while (std::optional<backend::Event> event = backend::TakeEvent()) {
        if (std::optional<InputMessage> input = TranslateEvent(*event)) {
            TheQueue().input.push_back(
                MakeMessage(input->window, input->message, input->wParam, input->lParam, input->screen));
        }
    }
}

// WM_PAINT is never stored: it is made from needs_paint at each look. The flag is left set here,
// so the same window is reported again until something such as BeginPaint clears it.
bool TakePaint(const Filter& filter, MSG& out) {
    for (HWND window : AllWindows()) {
        const Window* entry = FindWindow(window);
        if (entry == nullptr || !entry->needs_paint || !IsOnScreen(window)) continue;
        const MSG paint = MakeMessage(window, WM_PAINT, 0, 0, LastMousePosition());
        if (filter.Matches(paint)) {
            out = paint;
            return true;
        }
    }
    return false;
}

// The order is posted messages, input, quit, then painting. The backend is looked at only when no
// posted message matches.
bool TakeNext(const Filter& filter, MSG& out) {
    Queue& queue = TheQueue();
    if (TakeMatching(queue.posted, filter, out)) return true;
    TakeInput();
    if (TakeMatching(queue.input, filter, out)) return true;
    // Clearing the flag delivers WM_QUIT once. The filter is not asked, so a caller waiting for
    // one window still gets it.
    if (queue.quit) {
        queue.quit = false;
        out = MakeMessage(0, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, LastMousePosition());
        return true;
    }
    return TakePaint(filter, out);
}

}  // namespace

// Milliseconds since the first call, from a clock that setting the system time does not move. The
// 32-bit count wraps to 0 after about 49.7 days.
DWORD MessageTime() {
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Drops a pending quit as well. EndInstance calls it after destroying the windows, so that what
// their procedures posted on the way goes too.
void ClearQueue() { TheQueue() = Queue{}; }

}  // namespace platform::user

namespace user = platform::user;

// Blocks until TakeNext finds something. FALSE for WM_QUIT is what ends a program's message loop;
// the exit code is then in wParam.
BOOL WINAPI GetMessage(MSG FAR* message, HWND window, UINT first, UINT last) {
    if (!platform::core::EnterCall(Call::GetMessage, message, window, first, last)) return FALSE;
    if (message == nullptr) return FALSE;
    const user::Filter filter{window, first, last};
    while (!user::TakeNext(filter, *message)) {
        user::PresentSettledFrame();  // the program waits: what it has drawn is settled
        std::this_thread::sleep_for(user::kIdlePeriod);
    }
    if (message->message != WM_QUIT) return TRUE;
    user::PresentSettledFrame();  // the program leaves its loop: the host shows how it left the windows
    return FALSE;
}

// No character message is made from a key, hence FALSE whether or not the call was entered.
BOOL WINAPI TranslateMessage(const MSG FAR* message) {
    platform::core::EnterCall(Call::TranslateMessage, message);
    return FALSE;
}

LRESULT WINAPI DispatchMessage(const MSG FAR* message) {
    if (!platform::core::EnterCall(Call::DispatchMessage, message)) return 0;
    if (message == nullptr) return 0;
    return user::Send(message->hwnd, message->message, message->wParam, message->lParam);
}

// Window 0 is accepted, and such a message is found only by a filter without a window. Any other
// handle must name an existing window.
BOOL WINAPI PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!platform::core::EnterCall(Call::PostMessage, window, message, wParam, lParam)) return FALSE;
    if (window != 0 && user::FindWindow(window) == nullptr) return FALSE;
    user::TheQueue().posted.push_back(user::MakeMessage(window, message, wParam, lParam, user::LastMousePosition()));
    return TRUE;
}

LRESULT WINAPI SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!platform::core::EnterCall(Call::SendMessage, window, message, wParam, lParam)) return 0;
    return user::Send(window, message, wParam, lParam);
}

// Only sets the flag, so messages already posted can still be fetched first. A second call before
// WM_QUIT is taken replaces the exit code.
void WINAPI PostQuitMessage(int exitCode) {
    if (!platform::core::EnterCall(Call::PostQuitMessage, exitCode)) return;
    user::Queue& queue = user::TheQueue();
    queue.quit = true;
    queue.quit_code = exitCode;
}
