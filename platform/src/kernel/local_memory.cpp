// Local memory: small blocks of the instance's own heap behind 16-bit handles.
#include "core/calls.h"
#include "kernel/memory.h"

using platform::testing::Call;

namespace {

struct LocalBlock {
    BYTE* data = nullptr;
    UINT size = 0;
    unsigned locks = 0;
};

platform::core::HandleTable<LocalBlock>& LocalBlocks() {
    static platform::core::HandleTable<LocalBlock> table(platform::testing::HandleKind::LocalBlock,
                                                         platform::core::ObjectHandles());
    return table;
}

}  // namespace

HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes) {
    if (!platform::core::EnterCall(Call::LocalAlloc, flags, bytes)) return 0;
    BYTE* data = platform::kernel::AllocateZeroed(bytes);
    if (data == nullptr) return 0;
    const HLOCAL handle = LocalBlocks().Add(LocalBlock{data, bytes, 0});
    if (handle == 0) platform::kernel::ReleaseStorage(data, bytes);
    return handle;
}

HLOCAL WINAPI LocalFree(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalFree, block)) return block;
    LocalBlock* entry = LocalBlocks().Find(block);
    if (entry == nullptr || entry->locks != 0) return block;
    platform::kernel::ReleaseStorage(entry->data, entry->size);
    LocalBlocks().Remove(block);
    return 0;
}

void NEAR* WINAPI LocalLock(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalLock, block)) return nullptr;
    LocalBlock* entry = LocalBlocks().Find(block);
    if (entry == nullptr) return nullptr;
    ++entry->locks;
    return entry->data;
}

BOOL WINAPI LocalUnlock(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalUnlock, block)) return FALSE;
    LocalBlock* entry = LocalBlocks().Find(block);
    if (entry == nullptr || entry->locks == 0) return FALSE;
    --entry->locks;
    return entry->locks != 0 ? TRUE : FALSE;
}

UINT WINAPI LocalSize(HLOCAL block) {
    if (!platform::core::EnterCall(Call::LocalSize, block)) return 0;
    const LocalBlock* entry = LocalBlocks().Find(block);
    return entry == nullptr ? UINT{0} : entry->size;
}
