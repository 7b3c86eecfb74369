// The core's event queue: first in, first out.
#include "backend/events.h"

#include <deque>

#include "backend/backend.h"

namespace platform::backend {
namespace {

// Built on the first call, so code that posts during static initialisation still finds a
// constructed queue.
std::deque<Event>& Queue() {
    static std::deque<Event> queue;
    return queue;
}

}  // namespace

void PostEvent(const Event& event) { Queue().push_back(event); }

std::optional<Event> TakeEvent() {
    // Pumping comes before the emptiness check: what the backend posts lands behind older entries
    // and can be returned by this same call.
    ActiveBackend().PumpEvents();
    std::deque<Event>& queue = Queue();
    if (queue.empty()) return std::nullopt;
    const Event event = queue.front();
    queue.pop_front();
    return event;
}

void ClearEvents() { Queue().clear(); }

std::size_t PendingEventCount() { return Queue().size(); }

}  // namespace platform::backend
