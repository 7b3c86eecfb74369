// The backend chosen on a thread of its own beside the program's start-up: the screen and display
// that its driver tells while starting are the run's at once, and stay the run's whether or not
// the backend then starts. Each case runs in a process of its own, as the backend is the run's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "backend/backend.h"
#include "core/settings.h"

namespace backend = platform::backend;

namespace {

// A backend whose screen and display are its own: they differ from the ones told.
class OwnDisplay final : public backend::Backend {
public:
    backend::ScreenSize Screen() const override { return {800, 600}; }
    std::string DisplayName() const override { return "own:0"; }
};

struct SlowStart {
    bool tells = true;
    bool starts = true;
    std::promise<void> go_on;  // create() returns once this is set
    std::atomic<bool> returned = false;
};
SlowStart* g_start = nullptr;

std::unique_ptr<backend::Backend> CreateSlowly() {
    if (g_start->tells) backend::TellDisplay({640, 480}, "slow:1");
    // Let go by the test, else after a while: a run that waits for the backend then fails, not hangs.
    g_start->go_on.get_future().wait_for(std::chrono::seconds(5));
    g_start->returned = true;
    return g_start->starts ? std::make_unique<OwnDisplay>() : nullptr;
}

// Under the name of a driver the settings know, entered ahead of the real one.
const backend::Driver kSlow{"sdl2", "starts once let go", CreateSlowly};

// In a process of its own: the backend is chosen once per run.
void RunCase(bool tells, bool starts) {
    SlowStart start;
    start.tells = tells;
    start.starts = starts;
    g_start = &start;
    backend::RegisterDriver(kSlow);
    platform::core::OverrideSetting("P16_BACKEND", "sdl2,headless");
    backend::StartBackendSelection();
    if (tells) {
        // Told, so neither waits for the backend to start.
        const backend::ScreenSize screen = backend::ScreenOfThisRun();
        if (screen.width != 640 || screen.height != 480) std::exit(10);
        if (backend::DisplayNameOfThisRun() != "slow:1") std::exit(11);
        if (start.returned) std::exit(12);
    }
    start.go_on.set_value();
    const std::string chosen = backend::ActiveBackendName();
    if (chosen != (starts ? "sdl2" : "headless")) std::exit(13);
    const backend::ScreenSize screen = backend::ScreenOfThisRun();
    const std::string display = backend::DisplayNameOfThisRun();
    if (tells && (screen.width != 640 || screen.height != 480 || display != "slow:1")) std::exit(14);
    if (!tells && starts && (screen.width != 800 || screen.height != 600 || display != "own:0")) std::exit(15);
    if (!tells && !starts && (screen.width != 1024 || screen.height != 768 || !display.empty())) std::exit(16);
    std::exit(0);
}

TEST(BackendStartUp, TheScreenAndDisplayToldWhileStartingAreTheRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool tells;
        bool starts;
        const char* errors;  // what standard error says
    };
    const Case cases[] = {
        {"told, then started", true, true, "^$"},
        {"told, then did not start", true, false, "platform: sdl2 not available; using headless"},
        {"not told, started", false, true, "^$"},
        {"not told, did not start", false, false, "platform: sdl2 not available; using headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(RunCase(c.tells, c.starts), testing::ExitedWithCode(0), c.errors);
    }
}

}  // namespace
