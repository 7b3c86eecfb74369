// Choosing a backend from the driver table, the line that says it fell back, and the event queue.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "backend/backend.h"
#include "backend/events.h"
#include "platform/testing.h"

using platform::backend::Backend;
using platform::backend::Driver;
using platform::backend::SelectBackend;

namespace {

// Runs SelectBackend over a private table of two fake drivers and compares the driver chosen,
// whether a backend came back and the exact text sent to the error stream. The two flags are
// shared state: each case sets them before the call, and the create functions read them when they
// run. The other two tests use the real driver table and the event queue, where injected events
// are counted and then taken out one at a time.
bool g_first_starts = true;
bool g_second_starts = true;

// A null result is how a driver says it could not start; the selection then goes on to the next
// name in the order.
std::unique_ptr<Backend> CreateFirst() { return g_first_starts ? std::make_unique<Backend>() : nullptr; }
std::unique_ptr<Backend> CreateSecond() { return g_second_starts ? std::make_unique<Backend>() : nullptr; }

const char* FirstsReason() { return "no display here"; }

const Driver kFirst{"first", "the preferred one", CreateFirst, FirstsReason};
// No reason function is given here, so when both fail the line lists second among those tried but
// explains only first: "(tried first, second) (first: no display here)".
const Driver kSecond{"second", "the fallback", CreateSecond};
const Driver* const kTable[] = {&kFirst, &kSecond};

TEST(BackendSelection, TakesTheFirstThatStartsAndSaysWhenItFellBack) {
    struct Case {
        const char* what;
        std::vector<std::string> order;
        bool first_starts;
        bool second_starts;
        const char* chosen;  // null: none
        const char* line;    // the whole of standard error
    };
    // An empty order means the table's own order. A reason stands alone when one name failed, "(no
    // display here)", and carries its driver's name when several did, "(first: no display here)".
    const Case cases[] = {
        {"table order", {}, true, true, "first", ""},
        {"first fails",
         {},
         false,
         true,
         "second",
         "platform: first not available (no display here); using second (the fallback)\n"},
        {"setting's order", {"second", "first"}, true, true, "second", ""},
        {"a name without a driver",
         {"sdl2", "second"},
         true,
         true,
         "second",
         "platform: sdl2 not available; using second (the fallback)\n"},
        {"several fail",
         {"sdl2", "first", "second"},
         false,
         true,
         "second",
         "platform: sdl2, first not available (first: no display here); using second (the fallback)\n"},
        {"none starts",
         {},
         false,
         false,
         nullptr,
         "platform: no backend could start (tried first, second) (first: no display here)\n"},
        {"only a named one is tried",
         {"first"},
         false,
         true,
         nullptr,
         "platform: no backend could start (tried first) (no display here)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_first_starts = c.first_starts;
        g_second_starts = c.second_starts;
        std::ostringstream errors;
        const auto selection = SelectBackend(kTable, c.order, errors);
        EXPECT_EQ(selection.backend != nullptr, c.chosen != nullptr);
        // The driver is null when none started, so it is tested before its name is read. Making
        // both sides std::string compares the text, not the pointers.
        EXPECT_EQ(selection.driver == nullptr ? std::string("none") : selection.driver->name,
                  c.chosen == nullptr ? std::string("none") : c.chosen);
        EXPECT_EQ(errors.str(), c.line);
    }
}

TEST(BackendSelection, HeadlessIsBuiltInAndAlwaysStarts) {
    const Driver* headless = nullptr;
    for (const Driver* driver : platform::backend::Drivers()) {
        if (std::string(driver->name) == "headless") headless = driver;
    }
    ASSERT_NE(headless, nullptr);
    EXPECT_EQ(platform::backend::Drivers().back(), headless) << "the last resort comes last";
    EXPECT_NE(headless->create(), nullptr);
}

TEST(BackendEvents, InjectedEventsComeOutInOrder) {
    using platform::backend::EventKind;
    platform::testing::OverrideSetting("P16_BACKEND", "headless");  // draining pumps the backend
    // Leftover events would upset both the count of 5 and the order checked below.
    platform::backend::ClearEvents();
    platform::testing::InjectFocus(0x1234, false);
    platform::testing::InjectClick(10, 20, true);
    // One focus change plus a double click, which is two presses and two releases: 1 + 4 = 5.
    EXPECT_EQ(platform::testing::PendingEvents(), 5u);

    const auto focus = platform::backend::TakeEvent();
    ASSERT_TRUE(focus.has_value());
    EXPECT_EQ(focus->kind, EventKind::Focus);
    EXPECT_EQ(focus->window, 0x1234);
    EXPECT_FALSE(focus->gained);
    const EventKind clicks[] = {EventKind::PointerDown, EventKind::PointerUp, EventKind::PointerDown,
                                EventKind::PointerUp};
    for (std::size_t i = 0; i < std::size(clicks); ++i) {
        const auto event = platform::backend::TakeEvent();
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->kind, clicks[i]);
        EXPECT_EQ(event->x, 10);
        EXPECT_EQ(event->y, 20);
        EXPECT_EQ(event->double_click, i == 2) << "only the second press is the double click";
    }
    // The five events have been taken, so an empty optional marks the end of the queue.
    EXPECT_FALSE(platform::backend::TakeEvent().has_value());
    platform::testing::ClearSettingOverrides();
}

}  // namespace
