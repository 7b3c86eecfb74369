// Global memory: movable blocks behind 16-bit handles, and the storage every KERNEL block owns.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/calls.h"
#include "core/memory_ceiling.h"
#include "core/page_memory.h"
#include "kernel/memory.h"

using platform::core::Call;

namespace platform::kernel {

// Blocks live in a handle table, each with a lock count and a BlockStorage that owns its zeroed
// bytes and its share of the global-memory ceiling. GlobalAlloc and GlobalReAlloc add entries;
// GlobalFree and GlobalReAlloc remove them only while unlocked. Dropping an entry destroys its
// storage, which frees the bytes and returns the share. Loaded resources sit in a second table,
// and locking, unlocking and sizing try the blocks first and then the resources.
core::HandleTable<GlobalBlock>& GlobalBlocks() {
    static core::HandleTable<GlobalBlock> table(core::HandleKind::GlobalBlock, core::ObjectHandles());
    return table;
}

core::HandleTable<LoadedResource>& LoadedResources() {
    static core::HandleTable<LoadedResource> table(core::HandleKind::Resource, core::ObjectHandles());
    return table;
}

namespace {
// Blocks from this size on are mapped from the kernel (zeroed, in huge pages where they fill
// one); smaller ones come from calloc.
constexpr DWORD kMappedBlockBytes = core::kHugePage;
constexpr std::size_t kSmallPage = 4096;

// The size alone decides where the bytes come from, so FreeZeroed must be given the same size to
// pick the matching release.
BYTE* AllocateZeroed(DWORD bytes) {
    if (bytes >= kMappedBlockBytes) return core::MapPages(core::RoundUp(bytes, kSmallPage));
    // calloc may return null for zero bytes, which would look like a failure; asking for one byte
    // gives an empty block a real address.
    return static_cast<BYTE*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void FreeZeroed(BYTE* data, DWORD bytes) {
    if (bytes >= kMappedBlockBytes) {
        core::UnmapPages(data, core::RoundUp(bytes, kSmallPage));
    } else {
        std::free(data);
    }
}

}  // namespace

BlockStorage BlockStorage::Allocate(DWORD bytes, Heap heap) {
    if (bytes > kMaxBlockBytes) return {};
    // The share is reserved before the memory is asked for and handed back below if none comes, so
    // a failed allocation leaves the count unchanged.
    if (heap == Heap::Global && !core::ReserveGlobalMemory(bytes)) return {};
    BYTE* data = AllocateZeroed(bytes);
    if (data == nullptr) {
        if (heap == Heap::Global) core::ReturnGlobalMemory(bytes);
        return {};
    }
    return BlockStorage(data, bytes, heap);
}

BlockStorage::BlockStorage(BlockStorage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)), heap_(other.heap_) {}

BlockStorage& BlockStorage::operator=(BlockStorage&& other) noexcept {
    // Moving onto itself would otherwise release the very bytes it is meant to keep.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        heap_ = other.heap_;
    }
    return *this;
}

BlockStorage::~BlockStorage() { Release(); }

void BlockStorage::Release() {
    // The test is on the address, not the size: an empty block has size 0 but still owns an
    // allocation, while a moved-from storage owns nothing.
    if (data_ == nullptr) return;
    FreeZeroed(data_, size_);
    if (heap_ == Heap::Global) core::ReturnGlobalMemory(size_);
    data_ = nullptr;
    size_ = 0;
}

void FreeGlobalMemoryOf(HINSTANCE instance) {
    // Remove is used instead of RemoveIf, so locks do not hold back the blocks of this instance.
    for (HGLOBAL block : GlobalBlocks().OwnedBy(instance)) GlobalBlocks().Remove(block);
}

}  // namespace platform::kernel

using platform::kernel::BlockStorage;
using platform::kernel::GlobalBlock;
using platform::kernel::GlobalBlocks;
using platform::kernel::Heap;
using platform::kernel::LoadedResource;
using platform::kernel::LoadedResources;

namespace {
bool Unlocked(const GlobalBlock& entry) { return entry.locks == 0; }
}  // namespace

HGLOBAL WINAPI GlobalAlloc(UINT flags, DWORD bytes) {
    if (!platform::core::EnterCall(Call::GlobalAlloc, flags, bytes)) return 0;
    BlockStorage storage = BlockStorage::Allocate(bytes, Heap::Global);
    if (!storage) return 0;
    return GlobalBlocks().Add(GlobalBlock{std::move(storage), 0});
}

// The block always moves, and the handle always changes: a caller that keeps an old address
// or the old handle is caught at once instead of on the day the heap happens to be tight.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (!platform::core::EnterCall(Call::GlobalReAlloc, block, bytes, flags)) return 0;
    BlockStorage moved;
    // Checking the lock, allocating and copying happen inside one With call, while the entry is at
    // hand.
    const bool copied = GlobalBlocks().With(block, [&](GlobalBlock* entry) {
        if (entry == nullptr || entry->locks != 0) return false;
        // Old and new storage exist side by side for a while, so growing from 100 to 150 bytes
        // needs room for 150 more under the ceiling, not 50.
        moved = BlockStorage::Allocate(bytes, Heap::Global);
        if (!moved) return false;
        const BlockStorage& old = entry->storage;
        // Only the shorter length is copied. Going from 10 to 16 bytes copies 10, and the last 6
        // stay zero from the allocation.
        std::memcpy(moved.Data(), old.Data(), old.Size() < bytes ? old.Size() : bytes);
        return true;
    });
    if (!copied) return 0;
    const HGLOBAL handle = GlobalBlocks().Add(GlobalBlock{std::move(moved), 0});
    // The old block has not been touched yet, so its handle remains good after this failure.
    if (handle == 0) return 0;
    // Another thread may have locked the old block since; then the resize fails as if it had
    // been locked all along.
    if (!GlobalBlocks().RemoveIf(block, Unlocked)) {
        GlobalBlocks().Remove(handle);
        return 0;
    }
    return handle;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalFree, block)) return block;
    // Success is 0, and a block that is still locked comes back as its own handle.
    return GlobalBlocks().RemoveIf(block, Unlocked) ? 0 : block;
}

void FAR* WINAPI GlobalLock(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalLock, block)) return nullptr;
    if (BYTE* data = platform::kernel::LockEntry(GlobalBlocks(), block)) return data;
    return platform::kernel::LockEntry(LoadedResources(), block);
}

BOOL WINAPI GlobalUnlock(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalUnlock, block)) return FALSE;
    // The condition tests whether the table gave an answer, not what it was: a FALSE from the
    // first table is returned as it is and does not lead on to the resources.
    if (const std::optional<BOOL> result = platform::kernel::UnlockEntry(GlobalBlocks(), block)) return *result;
    return platform::kernel::UnlockEntry(LoadedResources(), block).value_or(FALSE);
}

DWORD WINAPI GlobalSize(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalSize, block)) return 0;
    // Generic, because the two tables hold different entry types; a null entry counts as size 0.
    const auto sizeOf = [](const auto* entry) -> DWORD { return entry == nullptr ? 0 : entry->storage.Size(); };
    const DWORD size = GlobalBlocks().With(block, sizeOf);
    return size != 0 ? size : LoadedResources().With(block, sizeOf);
}

void WINAPI hmemcpy(void FAR* destination, const void FAR* source, LONG bytes) {
    platform::core::EnterCall(Call::hmemcpy, destination, source, bytes);
    // A negative count would become a huge size_t, so only positive ones copy. memmove lets the
    // two ranges overlap.
    if (bytes > 0) std::memmove(destination, source, static_cast<std::size_t>(bytes));
}

namespace platform {

// Callers outside the kernel code draw on the same count as BlockStorage, so what they reserve
// lessens what GlobalAlloc can get, and they must return the same number of bytes.
bool ReserveGlobalMemory(std::size_t bytes) { return core::ReserveGlobalMemory(bytes); }

void ReturnGlobalMemory(std::size_t bytes) { core::ReturnGlobalMemory(bytes); }

}  // namespace platform
