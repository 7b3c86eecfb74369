// Local memory: small blocks of the instance's own heap behind 16-bit handles.
#include <utility>

#include "core/calls.h"
#include "kernel/memory.h"

using platform::core::Call;

namespace {

using platform::kernel::BlockStorage;

// The lock count holds off LocalFree only; FreeLocalMemoryOf takes the entry whatever the count.
struct LocalBlock {
    BlockStorage storage;  // freed with the entry
    unsigned locks = 0;
};

// Built on the first call. Its handles come from ObjectHandles, the same source that instances and
// their resource information handles draw on.
platform::core::HandleTable<LocalBlock>& LocalBlocks() {
    static platform::core::HandleTable<LocalBlock> table(platform::core::HandleKind::LocalBlock,
                                                         platform::core::ObjectHandles());
    return table;
}

}  // namespace

// Uses Remove and not LocalFree's RemoveIf, so locks that the instance never gave back do not keep
// its blocks.
void platform::kernel::FreeLocalMemoryOf(HINSTANCE instance) {
    for (HLOCAL block : LocalBlocks().OwnedBy(instance)) LocalBlocks().Remove(block);
}

// The flags go no further than EnterCall: the bytes are zero-filled whatever they ask for.
HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes) {
    if (!platform::core::EnterCall(Call::LocalAlloc, flags, bytes)) return 0;
    BlockStorage storage = BlockStorage::Allocate(bytes, platform::kernel::Heap::Local);
    if (!storage) return 0;
    return LocalBlocks().Add(LocalBlock{std::move(storage), 0});
}

// Gives 0 on success and the handle itself on failure. After two locks and one unlock the count is
// 1, so the block stays and its handle comes back.
HLOCAL WINAPI LocalFree(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalFree, block)) return block;
    return LocalBlocks().RemoveIf(block, [](const LocalBlock& entry) { return entry.locks == 0; }) ? 0 : block;
}

void NEAR* WINAPI LocalLock(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalLock, block)) return nullptr;
    return platform::kernel::LockEntry(LocalBlocks(), block);
}

BOOL WINAPI LocalUnlock(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalUnlock, block)) return FALSE;
    // FALSE covers three cases: the last lock came off, there was none, or the handle is unknown.
    return platform::kernel::UnlockEntry(LocalBlocks(), block).value_or(FALSE);
}

UINT WINAPI LocalSize(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalSize, block)) return 0;
    // A local block is never larger than the UINT it was asked with.
    return LocalBlocks().With(block, [](const LocalBlock* entry) {
        return entry == nullptr ? UINT{0} : static_cast<UINT>(entry->storage.Size());
    });
}
