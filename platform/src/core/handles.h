// Handle tables: 16-bit handles for every kind of platform object.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/cache_line.h"
#include "core/handle_kind.h"

namespace platform::core {

// Hands out 16-bit values from a range, round-robin, so that a freed value is not reused at
// once and a stale handle shows up as unknown instead of naming a newer object. Threads may
// allocate and release at once without waiting for each other: the values taken are bits set
// atomically, and each thread goes round the range from a cursor of its own, which starts a
// sixteenth of the range after the previous thread's, so that threads take values (and fill
// table pages) apart from each other. A thread alone gets every value of the range before one
// comes round again.
class HandleAllocator {
public:
    HandleAllocator(std::uint16_t first, std::uint16_t last);

    // Returns 0 when every value of the range is taken.
    std::uint16_t Allocate();
    void Release(std::uint16_t value);

private:
    static constexpr std::size_t kCursors = 16;
    // The offset into the range of the next value to try.
    using Cursor = OwnCacheLine<std::atomic<std::uint32_t>>;

    std::uint16_t first_;
    std::uint32_t span_;
    std::array<Cursor, kCursors> cursors_;
    std::array<std::atomic<std::uint64_t>, 65536 / 64> live_{};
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
// the selections of a brush into every thread's device contexts. It copies and moves with its
// entry like a plain number.
class SharedLockCount {
public:
    // Implicit both ways, so that it reads and initialises as the unsigned it stands for.
    SharedLockCount(unsigned count = 0) : count_(count) {}
    SharedLockCount(const SharedLockCount& other)
        : count_(other.count_.load(std::memory_order_relaxed)), counted_(other.counted_) {}
    SharedLockCount& operator=(const SharedLockCount& other) {
        count_.store(other.count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        counted_ = other.counted_;
        return *this;
    }
    // A count that stays 0, for an object that lives as long as the platform and whose locks
    // nothing asks about (a stock object): every thread's contexts select it, and would
    // otherwise all write to the one cache line that holds its count.
    static SharedLockCount Uncounted() {
        SharedLockCount count;
        count.counted_ = false;
        return count;
    }
    SharedLockCount& operator++() {
        if (counted_) count_.fetch_add(1, std::memory_order_relaxed);
        return *this;
    }
    SharedLockCount& operator--() {
        if (counted_) count_.fetch_sub(1, std::memory_order_relaxed);
        return *this;
    }
    operator unsigned() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<unsigned> count_;
    bool counted_ = true;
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
// Threads may use a table at once, and calls on different handles do not wait for each other.
// The entries sit in pages of 256 consecutive handles, made when a handle of theirs is first
// added and kept while the table lives; each page has a lock of its own, and an allocator
// hands each thread values apart from the other threads', so two threads seldom share one.
//
// Find takes no lock: an entry found stays where it is until it is removed, so a thread may use
// the entries of its own handles through it, and a handle already removed is simply not found.
// What reads or changes an entry that other threads may reach as well, or may remove meanwhile,
// goes through With, which holds the entry's page lock while it runs: a removal on another
// thread waits for it, and it sees the entry either whole or gone. A visitor of With or ForEach
// may Find other entries of the same table, but not call its other members.
template <class Entry>
class HandleTable final : public CountedTable {
public:
    HandleTable(HandleKind kind, HandleAllocator& allocator) : CountedTable(kind), allocator_(allocator) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;
    ~HandleTable() {
        for (std::atomic<Page*>& at : pages_) {
            Page* page = at.load(std::memory_order_acquire);
            if (page == nullptr) continue;
            for (std::atomic<Node*>& slot : page->slots) delete slot.load(std::memory_order_relaxed);
            delete page;
        }
    }

    // Returns the new handle, or 0 when no handle is free (the entry is then dropped). The
    // entry belongs to the running task.
    std::uint16_t Add(Entry entry) {
        auto node = std::make_unique<Node>(Node{std::move(entry), RunningTask()});
        const std::uint16_t handle = allocator_.Allocate();
        if (handle == 0) return 0;
        Page& page = PageMadeFor(handle);
        const std::lock_guard hold(page.mutex);
        page.slots[SlotIndex(handle)].store(node.release(), std::memory_order_release);
        ++page.count;
        return handle;
    }
    Entry* Find(std::uint16_t handle) {
        const Page* page = PageOf(handle);
        Node* node = page == nullptr ? nullptr : page->slots[SlotIndex(handle)].load(std::memory_order_acquire);
        return node == nullptr ? nullptr : &node->entry;
    }
    // Calls `use` with the entry of `handle` (null when there is none) under its page's lock,
    // and returns what it returns.
    template <class Use>
    auto With(std::uint16_t handle, Use use) {
        Page* page = PageOf(handle);
        if (page == nullptr) return use(static_cast<Entry*>(nullptr));
        const std::lock_guard hold(page->mutex);
        Node* node = page->slots[SlotIndex(handle)].load(std::memory_order_relaxed);
        return use(node == nullptr ? nullptr : &node->entry);
    }
    void Remove(std::uint16_t handle) {
        RemoveIf(handle, [](const Entry&) { return true; });
    }
    // Removes the entry of `handle` when `may` allows it; false when it did not, or there was none.
    template <class May>
    bool RemoveIf(std::uint16_t handle, May may) {
        Page* page = PageOf(handle);
        if (page == nullptr) return false;
        std::unique_ptr<Node> removed;
        {
            const std::lock_guard hold(page->mutex);
            std::atomic<Node*>& slot = page->slots[SlotIndex(handle)];
            Node* node = slot.load(std::memory_order_relaxed);
            if (node == nullptr || !may(std::as_const(node->entry))) return false;
            slot.store(nullptr, std::memory_order_relaxed);
            --page->count;
            removed.reset(node);
        }
        // The entry's own resources are given back after the lock, which other threads need,
        // and the value only once nothing of the entry is left.
        removed.reset();
        allocator_.Release(handle);
        return true;
    }
    // Visits every entry, a page at a time under the page's lock.
    template <class Visit>
    void ForEach(Visit visit) {
        ForEachNode([&](std::uint16_t handle, Node& node) { visit(handle, node.entry); });
    }
    // The handles of the entries that a task's instance owns.
    std::vector<std::uint16_t> OwnedBy(std::uint16_t instance) const {
        std::vector<std::uint16_t> handles;
        ForEachNode([&](std::uint16_t handle, const Node& node) {
            if (node.owner == instance) handles.push_back(handle);
        });
        return handles;
    }

    std::size_t Count() const override {
        std::size_t count = 0;
        for (const std::atomic<Page*>& at : pages_) {
            Page* page = at.load(std::memory_order_acquire);
            if (page == nullptr) continue;
            const std::lock_guard hold(page->mutex);
            count += page->count;
        }
        return count;
    }
    std::size_t Locks() const override {
        std::size_t locks = 0;
        if constexpr (requires(const Entry& e) { e.locks; }) {
            ForEachNode([&](std::uint16_t, const Node& node) { locks += node.entry.locks; });
        }
        return locks;
    }

private:
    static constexpr std::size_t kPageSlots = 256;
    static constexpr std::size_t kPages = 65536 / kPageSlots;

    struct Node {
        Entry entry;
        std::uint16_t owner;  // the task's instance, or 0
    };
    struct Page {
        std::mutex mutex;  // held by With, RemoveIf, ForEach and Add on the page's entries
        std::size_t count = 0;
        std::array<std::atomic<Node*>, kPageSlots> slots{};
    };

    static std::size_t SlotIndex(std::uint16_t handle) { return handle % kPageSlots; }

    Page* PageOf(std::uint16_t handle) const { return pages_[handle / kPageSlots].load(std::memory_order_acquire); }
    Page& PageMadeFor(std::uint16_t handle) {
        std::atomic<Page*>& at = pages_[handle / kPageSlots];
        Page* page = at.load(std::memory_order_acquire);
        if (page != nullptr) return *page;
        auto made = std::make_unique<Page>();
        // Of two threads making the same page at once, one puts its page in; the other takes that.
        if (at.compare_exchange_strong(page, made.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            return *made.release();
        }
        return *page;
    }
    template <class Visit>
    void ForEachNode(Visit visit) const {
        for (std::size_t pageIndex = 0; pageIndex < kPages; ++pageIndex) {
            Page* page = pages_[pageIndex].load(std::memory_order_acquire);
            if (page == nullptr) continue;
            const std::lock_guard hold(page->mutex);
            for (std::size_t slot = 0; slot < kPageSlots; ++slot) {
                Node* node = page->slots[slot].load(std::memory_order_relaxed);
                if (node != nullptr) visit(static_cast<std::uint16_t>(pageIndex * kPageSlots + slot), *node);
            }
        }
    }

    HandleAllocator& allocator_;
    std::array<std::atomic<Page*>, kPages> pages_{};
};

}  // namespace platform::core
