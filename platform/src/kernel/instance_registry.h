// The per-user registry of running instances: which programs of a module run on which display,
// and the window classes each offers, so that a later instance of the same program can use them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/instance_record.h"

namespace platform::kernel {

// How long a take of the registry's lock waits for another process to give it up: well under
// the length of a presentation, for a lock that is held for microseconds when all is well.
inline constexpr std::chrono::milliseconds kLockPatience{500};

// This process's membership of the registry. Every call does nothing when the registry cannot
// be used (no private directory for it, its lock held too long): then no earlier instance is
// ever found.
//
// Joins the instances of `module` on `display`: under the registry's lock, finds the earliest
// instance of them that is alive, runs this same program, has shared its classes and whose
// record `usable` accepts, and adds this process's own record. When the lock cannot be had,
// says so in one line on standard error and joins nothing.
using RecordCheck = std::function<bool(const InstanceRecord&)>;
std::optional<InstanceRecord> JoinRegistry(const std::string& module, const std::string& display,
                                           const RecordCheck& usable);
// Whether this process has a record in the registry.
bool InRegistry();
// Rewrites this process's record with the classes it offers, marking it shared.
void ShareInRegistry(const std::vector<std::vector<std::string>>& classes);
// Removes this process's record.
void LeaveRegistry();

// The directory that holds the records: under $XDG_RUNTIME_DIR, else /tmp/<uid>-p16-instances;
// made with mode 0700 and used only while it is a directory of this user that nobody else can
// enter. Empty when there is none.
std::string RegistryDirectory();

}  // namespace platform::kernel
