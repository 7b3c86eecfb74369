// Handle tables: 16-bit handles for every kind of platform object.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/testing.h"

namespace platform::core {

// Hands out 16-bit values from a range, round-robin, so that a freed value is not reused at
// once and a stale handle shows up as unknown instead of naming a newer object.
class HandleAllocator {
public:
    HandleAllocator(std::uint16_t first, std::uint16_t last) : first_(first), last_(last), next_(first) {}

    // Returns 0 when every value of the range is taken.
    std::uint16_t Allocate();
    void Release(std::uint16_t value) { live_.reset(value); }

private:
    std::uint16_t first_;
    std::uint16_t last_;
    std::uint16_t next_;
    std::bitset<65536> live_;
};

// Objects of all kinds but files share one space of values, so that no two live objects
// ever have the same handle and a handle of the wrong kind is simply not found.
HandleAllocator& ObjectHandles();
HandleAllocator& FileHandles();

class CountedTable {
public:
    virtual std::size_t Count() const = 0;
    virtual std::size_t Locks() const = 0;

protected:
    explicit CountedTable(testing::HandleKind kind);
    ~CountedTable() = default;
};

// The objects of one kind by handle. Entries with a `locks` member count as held locks.
template <class Entry>
class HandleTable final : public CountedTable {
public:
    HandleTable(testing::HandleKind kind, HandleAllocator& allocator) : CountedTable(kind), allocator_(allocator) {}

    // Returns the new handle, or 0 when no handle is free.
    std::uint16_t Add(Entry entry) {
        const std::uint16_t handle = allocator_.Allocate();
        if (handle != 0) entries_.emplace(handle, std::move(entry));
        return handle;
    }
    Entry* Find(std::uint16_t handle) {
        auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : &it->second;
    }
    void Remove(std::uint16_t handle) {
        if (entries_.erase(handle) != 0) allocator_.Release(handle);
    }
    template <class Visit>
    void ForEach(Visit visit) {
        for (auto& [handle, entry] : entries_) visit(handle, entry);
    }

    std::size_t Count() const override { return entries_.size(); }
    std::size_t Locks() const override {
        std::size_t locks = 0;
        if constexpr (requires(const Entry& e) { e.locks; }) {
            for (const auto& item : entries_) locks += item.second.locks;
        }
        return locks;
    }

private:
    HandleAllocator& allocator_;
    std::unordered_map<std::uint16_t, Entry> entries_;
};

}  // namespace platform::core
