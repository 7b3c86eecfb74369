// The call record and fault injection behind platform::testing.
#include "core/calls.h"

#include <array>
#include <functional>
#include <mutex>
#include <utility>

namespace platform::testing {
namespace {

// Platform calls report to EnterCallWith, which runs a pending hook, counts the call, records it
// while recording is on, and returns false if a test asked for that call to fail. The functions in
// the testing namespace set up and read the same state. Its tables are indexed by the value of
// Call, so the enumerators must run from 0 in the order of calls.def.
constexpr std::string_view kCallNames[] = {
#define PLATFORM_CALL(name) #name,
#include "platform/calls.def"
#undef PLATFORM_CALL
};
constexpr std::size_t kCallCount = std::size(kCallNames);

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

}  // namespace

std::string_view CallName(Call call) { return kCallNames[IndexOf(call)]; }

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

// Here `nth` counts from 1 since the last ResetCalls, not from now, and a new fault replaces the
// call's earlier one.
void FailCall(Call call, unsigned nth, unsigned count) {
    const std::lock_guard hold(Calls().mutex);
    Calls().faults[IndexOf(call)] = Fault{nth, count};
}

unsigned CallCount(Call call) {
    const std::lock_guard hold(Calls().mutex);
    return Calls().counts[IndexOf(call)];
}

// Leaves `recording` as it is, so a recording under way goes on with an empty record.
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

namespace platform::core {

bool EnterCallWith(testing::Call call, std::initializer_list<std::int64_t> args) {
    testing::CallState& state = testing::Calls();
    const std::size_t index = testing::IndexOf(call);
    std::unique_lock hold(state.mutex);
    // The slot is emptied before the hook runs, so a hook that makes the same call does not start
    // itself again.
    if (std::function<void()> hook = std::exchange(state.hooks[index], nullptr)) {
        // A hook may call the platform itself, so it runs outside the lock.
        hold.unlock();
        hook();
        hold.lock();
    }
    // Numbered after the hook, whose own calls of this kind therefore come first.
    const unsigned number = ++state.counts[index];
    if (state.recording) state.record.push_back(testing::RecordedCall{call, std::vector<std::int64_t>(args)});
    const testing::Fault& fault = state.faults[index];
    // With first 3 and count 2, calls 3 and 4 fail, and call 5 passes since 5 - 3 is not below 2.
    // Subtracting avoids the overflow that first + count could have with a huge count.
    const bool failed = fault.first != 0 && number >= fault.first && number - fault.first < fault.count;
    return !failed;
}

}  // namespace platform::core
