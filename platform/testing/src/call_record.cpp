// The call record and fault injection: the watcher of the platform's calls that the test support
// installs as the program starts.
#include <array>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/testing.h"

namespace platform::testing {
namespace {

using core::kCallCount;

struct Fault {
    unsigned first = 0;  // 0: none
    unsigned count = 0;
};

// Every thread's calls are counted and recorded here, under the one lock.
struct CallState {
    std::mutex mutex;
    std::array<unsigned, kCallCount> counts{};
    std::array<Fault, kCallCount> faults{};
    std::array<std::function<void()>, kCallCount> hooks{};  // run once, at the next call
    std::vector<RecordedCall> record;
    bool recording = false;
};

CallState& Calls() {
    static CallState state;
    return state;
}

std::size_t IndexOf(Call call) { return static_cast<std::size_t>(call); }

bool WatchCall(Call call, std::initializer_list<std::int64_t> args) {
    CallState& state = Calls();
    const std::size_t index = IndexOf(call);
    std::unique_lock hold(state.mutex);
    if (std::function<void()> hook = std::exchange(state.hooks[index], nullptr)) {
        // A hook may call the platform itself, so it runs outside the lock.
        hold.unlock();
        hook();
        hold.lock();
    }
    const unsigned number = ++state.counts[index];
    if (state.recording) state.record.push_back(RecordedCall{call, std::vector<std::int64_t>(args)});
    const Fault& fault = state.faults[index];
    const bool failed = fault.first != 0 && number >= fault.first && number - fault.first < fault.count;
    return !failed;
}

// Before main, so that every call of the test program is counted: a program that links the test
// support refers to this file's functions, and so has its initialiser run.
const bool kWatching = (core::InstallCallWatcher(WatchCall), true);

}  // namespace

void StartRecording() {
    const std::lock_guard hold(Calls().mutex);
    Calls().recording = true;
}
void StopRecording() {
    const std::lock_guard hold(Calls().mutex);
    Calls().recording = false;
}
// The record itself is read by tests once their calls are done.
const std::vector<RecordedCall>& RecordedCalls() { return Calls().record; }

std::vector<RecordedCall> RecordedCallsOf(Call call) {
    const std::lock_guard hold(Calls().mutex);
    std::vector<RecordedCall> calls;
    for (const RecordedCall& entry : Calls().record) {
        if (entry.call == call) calls.push_back(entry);
    }
    return calls;
}

void FailCall(Call call, unsigned nth, unsigned count) {
    const std::lock_guard hold(Calls().mutex);
    Calls().faults[IndexOf(call)] = Fault{nth, count};
}

unsigned CallCount(Call call) {
    const std::lock_guard hold(Calls().mutex);
    return Calls().counts[IndexOf(call)];
}

void ResetCalls() {
    CallState& state = Calls();
    const std::lock_guard hold(state.mutex);
    state.counts.fill(0);
    state.faults.fill(Fault{});
    state.hooks.fill(nullptr);
    state.record.clear();
}

void WhenCalled(Call call, std::function<void()> work) {
    const std::lock_guard hold(Calls().mutex);
    Calls().hooks[IndexOf(call)] = std::move(work);
}

}  // namespace platform::testing
