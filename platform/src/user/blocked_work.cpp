// What the window system does while a call blocks the program's thread (a synchronous sound):
// it delivers activation changes and clicks to the window procedures and keeps the screen painted.
#include <utility>

#include "core/blocking.h"
#include "platform/testing.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

std::function<void()>& TestWork() {
    static std::function<void()> work;
    return work;
}

// Everything is sent straight to the window procedures: no message loop runs meanwhile.
void DeliverEvents() {
    PostEndRequests();
    while (std::optional<backend::Event> event = backend::TakeEvent()) {
        if (std::optional<InputMessage> input = TranslateEvent(*event)) {
            Send(input->window, input->message, input->wParam, input->lParam);
        }
    }
}

void DoWorkWhileBlocked() {
    // What was drawn before the wait is settled: it goes on the screen before anything else.
    PresentSettledFrame();
    SaveScreenAtSoundStart();
    if (std::function<void()> work = std::exchange(TestWork(), nullptr)) work();
    DeliverEvents();
    PaintPendingWindows();
    PresentSettledFrame();
}

}  // namespace

void InstallBlockedWork() {
    static const bool installed = [] {
        core::SetWhileBlockedWork(DoWorkWhileBlocked);
        return true;
    }();
    (void)installed;
}

}  // namespace platform::user

namespace platform::testing {

void WhenBlocked(std::function<void()> work) {
    user::InstallBlockedWork();
    user::TestWork() = std::move(work);
}

void DeliverPendingEvents() {
    user::DeliverEvents();
    user::PaintPendingWindows();
}

}  // namespace platform::testing
