// Handle tables: 16-bit handles for every kind of platform object.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/handle_kind.h"

namespace platform::core {

// Hands out 16-bit values from a range, round-robin, so that a freed value is not reused at
// once and a stale handle shows up as unknown instead of naming a newer object. Threads may
// allocate and release at once.
class HandleAllocator {
public:
    HandleAllocator(std::uint16_t first, std::uint16_t last) : first_(first), last_(last), next_(first) {}

    // Returns 0 when every value of the range is taken.
    std::uint16_t Allocate();
    void Release(std::uint16_t value);

private:
    std::mutex mutex_;
    std::uint16_t first_;
    std::uint16_t last_;
    std::uint16_t next_;
    std::bitset<65536> live_;
};

// The instance whose task runs in this process, 0 while none does (as in a program of tests):
// what the tables hand out belongs to it from its creation, and goes when the instance ends.
std::uint16_t RunningTask();
void SetRunningTask(std::uint16_t instance);

// Objects of all kinds but files share one space of values, so that no two live objects
// ever have the same handle and a handle of the wrong kind is simply not found.
HandleAllocator& ObjectHandles();
HandleAllocator& FileHandles();

// A count of locks on an object that several threads may take and give up at once, such as
// the selections of a stock object into every thread's device contexts. It copies and moves
// with its entry like a plain number.
class SharedLockCount {
public:
    // Implicit both ways, so that it reads and initialises as the unsigned it stands for.
    SharedLockCount(unsigned count = 0) : count_(count) {}
    SharedLockCount(const SharedLockCount& other) : count_(other.count_.load(std::memory_order_relaxed)) {}
    SharedLockCount& operator=(const SharedLockCount& other) {
        count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedLockCount& operator++() {
        count_.fetch_add(1, std::memory_order_relaxed);
        return *this;
    }
    SharedLockCount& operator--() {
        count_.fetch_sub(1, std::memory_order_relaxed);
        return *this;
    }
    operator unsigned() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<unsigned> count_;
};

class CountedTable {
public:
    virtual std::size_t Count() const = 0;
    virtual std::size_t Locks() const = 0;

protected:
    explicit CountedTable(HandleKind kind);
    ~CountedTable() = default;
};

// The table of a kind; null before one of that kind exists.
const CountedTable* CountedTableOf(HandleKind kind);

// The objects of one kind by handle. Entries with a `locks` member count as held locks.
//
// Threads may use a table at once: every member takes the table's lock. An entry found stays
// where it is until it is removed (the map never moves its elements), so a thread may use the
// entries of its own handles through Find; what reads or changes an entry that other threads
// may reach as well goes through With, which holds the lock meanwhile. The lock is recursive,
// so a visitor may look up other entries of the same table.
template <class Entry>
class HandleTable final : public CountedTable {
public:
    HandleTable(HandleKind kind, HandleAllocator& allocator) : CountedTable(kind), allocator_(allocator) {}

    // Returns the new handle, or 0 when no handle is free (the entry is then dropped). The
    // entry belongs to the running task.
    std::uint16_t Add(Entry entry) {
        const std::uint16_t handle = allocator_.Allocate();
        if (handle == 0) return 0;
        const std::lock_guard hold(mutex_);
        entries_.emplace(handle, Slot{std::move(entry), RunningTask()});
        return handle;
    }
    Entry* Find(std::uint16_t handle) {
        const std::lock_guard hold(mutex_);
        return FindHeld(handle);
    }
    // Calls `use` with the entry of `handle` (null when there is none) under the table's lock,
    // and returns what it returns.
    template <class Use>
    auto With(std::uint16_t handle, Use use) {
        const std::lock_guard hold(mutex_);
        return use(FindHeld(handle));
    }
    void Remove(std::uint16_t handle) {
        RemoveIf(handle, [](const Entry&) { return true; });
    }
    // Removes the entry of `handle` when `may` allows it; false when it did not, or there was none.
    template <class May>
    bool RemoveIf(std::uint16_t handle, May may) {
        std::unique_lock hold(mutex_);
        const auto it = entries_.find(handle);
        if (it == entries_.end() || !may(std::as_const(it->second.entry))) return false;
        // The entry's own resources are given back after the lock, which other threads need.
        [[maybe_unused]] Entry removed = std::move(it->second.entry);
        entries_.erase(it);
        hold.unlock();
        allocator_.Release(handle);
        return true;
    }
    template <class Visit>
    void ForEach(Visit visit) {
        const std::lock_guard hold(mutex_);
        for (auto& [handle, slot] : entries_) visit(handle, slot.entry);
    }
    // The handles of the entries that a task's instance owns.
    std::vector<std::uint16_t> OwnedBy(std::uint16_t instance) const {
        std::vector<std::uint16_t> handles;
        const std::lock_guard hold(mutex_);
        for (const auto& [handle, slot] : entries_) {
            if (slot.owner == instance) handles.push_back(handle);
        }
        return handles;
    }

    std::size_t Count() const override {
        const std::lock_guard hold(mutex_);
        return entries_.size();
    }
    std::size_t Locks() const override {
        std::size_t locks = 0;
        if constexpr (requires(const Entry& e) { e.locks; }) {
            const std::lock_guard hold(mutex_);
            for (const auto& item : entries_) locks += item.second.entry.locks;
        }
        return locks;
    }

private:
    struct Slot {
        Entry entry;
        std::uint16_t owner;  // the task's instance, or 0
    };

    Entry* FindHeld(std::uint16_t handle) {
        auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : &it->second.entry;
    }

    HandleAllocator& allocator_;
    mutable std::recursive_mutex mutex_;
    std::unordered_map<std::uint16_t, Slot> entries_;
};

}  // namespace platform::core
