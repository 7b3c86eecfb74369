// The wait pump: what the window system does while a call makes the program wait (a synchronous
// sound): it presents what was drawn, delivers activation changes and clicks to the window
// procedures, and keeps the windows painted.
#include "core/waiting_hooks.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

// Everything is sent straight to the window procedures: no message loop runs meanwhile.
void DeliverEvents() {
    PostEndRequests();
    while (std::optional<backend::Event> event = backend::TakeEvent()) {
        if (std::optional<InputMessage> input = TranslateEvent(*event)) {
            Send(input->window, input->message, input->wParam, input->lParam);
        }
    }
}

void WaitPump() {
    // What was drawn before the wait is settled: it goes on the screen before anything else.
    PresentSettledFrame();
    SaveScreenAtSoundStart();
    DeliverEvents();
    PaintPendingWindows();
    PresentSettledFrame();
}

}  // namespace

void InstallWaitPump() {
    static const bool installed = [] {
        core::SetWaitPump(WaitPump);
        core::SetPresentBeforeWaiting(PresentSettledFrame);
        return true;
    }();
    (void)installed;
}

void DeliverPendingEvents() {
    DeliverEvents();
    PaintPendingWindows();
}

}  // namespace platform::user
