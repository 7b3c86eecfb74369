// One whole run of the presentation on the headless backend with the real-time audio sink: how
// much longer than its sound a run lasts, and how soon after the start the picture is on the screen.
#include <benchmark/benchmark.h>

#include <chrono>

#include "orx_5721.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "presentation_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSoundSeconds = 33208.0 / 8000.0;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The picture is on the screen when the first blocked round of the sound begins: the program
// paints it before it starts the sound. The centre pixel is checked to be sure.
void BM_WholeRun(benchmark::State& state) {
    platform::testing::OverrideSetting("P16_BACKEND", "headless");
    platform::testing::OverrideSetting("P16_AUDIO", "realtime");
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "1024x768");
    for (auto _ : state) {
        ResetPresentationState();
        Clock::time_point pictureShown{};
        bool pictureThere = false;
        platform::testing::AtNextWaitPump([&] {
            pictureShown = Clock::now();
            pictureThere = platform::testing::ScreenPixel(512, 384).value_or(0) != 0;
        });
        const Clock::time_point start = Clock::now();
        const int exitCode = platform::RunProgram(0, nullptr);
        const Clock::time_point end = Clock::now();
        if (exitCode != 0 || !pictureThere) state.SkipWithError("the presentation did not run as it should");
        state.SetIterationTime(MillisecondsBetween(start, end) / 1000.0);
        state.counters["overrun_ms"] = MillisecondsBetween(start, end) - kSoundSeconds * 1000.0;
        state.counters["to_picture_ms"] = MillisecondsBetween(start, pictureShown);
    }
}
BENCHMARK(BM_WholeRun)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
