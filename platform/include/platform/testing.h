// Test support built into the platform: a record of calls, fault injection, and counters of
// live handles and held locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::testing {

enum class Call : std::uint16_t {
#define PLATFORM_CALL(name) name,
#include "platform/calls.def"
#undef PLATFORM_CALL
};

std::string_view CallName(Call call);

struct RecordedCall {
    Call call;
    std::vector<std::int64_t> args;  // integers as passed, pointers as their address
};

// The record is kept only while recording is on.
void StartRecording();
void StopRecording();
const std::vector<RecordedCall>& RecordedCalls();
std::vector<RecordedCall> RecordedCallsOf(Call call);

// Makes calls number nth .. nth + count - 1 of a function (counted from 1 since the last
// ResetCalls) give that function's failure result.
void FailCall(Call call, unsigned nth, unsigned count = 1);
// How often a function has been called since the last ResetCalls.
unsigned CallCount(Call call);
// Clears the counts, the injected faults and the record.
void ResetCalls();

enum class HandleKind : std::uint8_t {
    GlobalBlock,
    LocalBlock,
    File,
    Resource,
    Instance,
};
inline constexpr std::size_t kHandleKindCount = 5;

std::size_t LiveHandles(HandleKind kind);
std::size_t HeldLocks(HandleKind kind);

}  // namespace platform::testing
