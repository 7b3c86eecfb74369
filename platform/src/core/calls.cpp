// The call record and fault injection behind platform::testing.
#include "core/calls.h"

#include <array>
#include <functional>
#include <utility>

namespace platform::testing {
namespace {

// CallName indexes this list with the numeric value of Call, so its order must match the enum's.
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

struct CallState {
    std::array<unsigned, kCallCount> counts{};
    std::array<Fault, kCallCount> faults{};
    std::array<std::function<void()>, kCallCount> hooks{};  // run once, at the next call
    std::vector<RecordedCall> record;
    bool recording = false;
};

// Built on first use, so static initialisers elsewhere may already call in.
CallState& State() {
    static CallState state;
    return state;
}

std::size_t IndexOf(Call call) { return static_cast<std::size_t>(call); }

}  // namespace

std::string_view CallName(Call call) { return kCallNames[IndexOf(call)]; }

void StartRecording() { State().recording = true; }
void StopRecording() { State().recording = false; }
// The live vector, not a copy: later recorded calls grow it and ResetCalls empties it.
const std::vector<RecordedCall>& RecordedCalls() { return State().record; }

std::vector<RecordedCall> RecordedCallsOf(Call call) {
    std::vector<RecordedCall> calls;
    for (const RecordedCall& entry : State().record) {
        if (entry.call == call) calls.push_back(entry);
    }
    return calls;
}

// nth counts from 1 since the last ResetCalls, not from now: nth 3 with count 2 fails calls 3 and
// 4 only. An nth of 0 clears the fault.
void FailCall(Call call, unsigned nth, unsigned count) { State().faults[IndexOf(call)] = Fault{nth, count}; }

unsigned CallCount(Call call) { return State().counts[IndexOf(call)]; }

// Leaves the recording flag alone, so a running recording goes on with an empty record.
void ResetCalls() {
    CallState& state = State();
    state.counts.fill(0);
    state.faults.fill(Fault{});
    state.hooks.fill(nullptr);
    state.record.clear();
}

void WhenCalled(Call call, std::function<void()> work) { State().hooks[IndexOf(call)] = std::move(work); }

}  // namespace platform::testing

namespace platform::core {

bool EnterCallWith(testing::Call call, std::initializer_list<std::int64_t> args) {
    testing::CallState& state = testing::State();
    const std::size_t index = testing::IndexOf(call);
    // Taken out before it runs, so a hook that makes the same call doesn't start itself again and
    // may install a successor. Calls it makes are numbered and recorded before this one.
    if (std::function<void()> hook = std::exchange(state.hooks[index], nullptr)) hook();
    const unsigned number = ++state.counts[index];
    if (state.recording) state.record.push_back(testing::RecordedCall{call, std::vector<std::int64_t>(args)});
    const testing::Fault& fault = state.faults[index];
    // Subtracting, rather than adding first and count, keeps a huge count from overflowing.
    const bool failed = fault.first != 0 && number >= fault.first && number - fault.first < fault.count;
    return !failed;
}

}  // namespace platform::core
