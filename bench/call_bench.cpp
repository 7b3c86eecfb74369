// What entering a platform call costs: a GlobalLock/GlobalUnlock pair and a 1 x 1 BitBlt, beside
// an uncontended std::mutex lock/unlock pair measured in the same run, and a cycle of the DIB
// module (blank DIB, bitmap, capture, all freed) on one thread and on two, which shows whether
// calls on different objects wait for each other. The run ends with the ratios of the medians.
//   P16_BACKEND=headless taskset -c 2,3 call_bench --benchmark_repetitions=15
//       --benchmark_enable_random_interleaving=true   (on one line)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "platform/platform.h"

namespace {

void BM_MutexPair(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_MutexPair);

void BM_GlobalLockPair(benchmark::State& state) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GlobalLock(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
}
BENCHMARK(BM_GlobalLockPair);

void BM_BitBlt1x1(benchmark::State& state) {
    const HDC screen = GetDC(0);
    const HDC from = CreateCompatibleDC(screen);
    const HDC to = CreateCompatibleDC(screen);
    const HBITMAP source = CreateCompatibleBitmap(screen, 1, 1);
    const HBITMAP target = CreateCompatibleBitmap(screen, 1, 1);
    const HGDIOBJ oldFrom = SelectObject(from, source);
    const HGDIOBJ oldTo = SelectObject(to, target);
    for (auto _ : state) benchmark::DoNotOptimize(BitBlt(to, 0, 0, 1, 1, from, 0, 0, SRCCOPY));
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteObject(source);
    DeleteObject(target);
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(0, screen);
}
BENCHMARK(BM_BitBlt1x1);

// Each thread on DIBs of its own, square, of the side given: about twenty platform calls a cycle.
// At 16 pixels what the calls share sets the pace; at 256 the pixels do.
void BM_DibCycle(benchmark::State& state) {
    const auto side = static_cast<std::int16_t>(state.range(0));
    for (auto _ : state) {
        const PackedDib dib = DibCreateBlank(8, side, side);
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        const PackedDib captured = BitmapToDib(bitmap, 24, BI_RGB, 0, DIB_RGB_COLORS);
        if (dib == 0 || bitmap == 0 || captured == 0) state.SkipWithError("a DIB operation failed");
        GlobalFree(captured);
        DeleteObject(bitmap);
        GlobalFree(dib);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DibCycle)->Arg(16)->Arg(256)->Threads(1)->Threads(2)->UseRealTime();

// The console output, then each call's time against the mutex pair's and the DIB cycles' rate on
// two threads against one, from the medians when the run has repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single)) continue;
            const std::string name = run.run_name.str();
            nanoseconds_[name] = run.GetAdjustedRealTime() * NanosecondsIn(run.time_unit);
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) rates_[name] = items->second;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double mutex = nanoseconds_["BM_MutexPair"];
        std::printf("\n%-24s %10s %14s\n", "call", "ns", "/ mutex pair");
        for (const char* name : {"BM_GlobalLockPair", "BM_BitBlt1x1"}) {
            std::printf("%-24s %10.1f %14.2f\n", name, nanoseconds_[name], nanoseconds_[name] / mutex);
        }
        for (const char* side : {"16", "256"}) {
            const std::string name = std::string("BM_DibCycle/") + side + "/real_time/threads:";
            const double one = rates_[name + "1"];
            const double two = rates_[name + "2"];
            std::printf("DIB cycles of side %s a second: %.0f on one thread, %.0f on two: %.2f x (2 is perfect)\n",
                        side, one, two, one > 0 ? two / one : 0.0);
        }
    }

private:
    static double NanosecondsIn(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }

    std::map<std::string, double> nanoseconds_;
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
