// Global memory: movable blocks behind 16-bit handles.
#include <cstdlib>
#include <cstring>

#include "core/calls.h"
#include "core/page_memory.h"
#include "kernel/memory.h"

using platform::testing::Call;

namespace platform::kernel {

core::HandleTable<GlobalBlock>& GlobalBlocks() {
    static core::HandleTable<GlobalBlock> table(testing::HandleKind::GlobalBlock, core::ObjectHandles());
    return table;
}

core::HandleTable<LoadedResource>& LoadedResources() {
    static core::HandleTable<LoadedResource> table(testing::HandleKind::Resource, core::ObjectHandles());
    return table;
}

namespace {
// Blocks from this size on are mapped from the kernel (zeroed, in huge pages where they fill
// one); smaller ones come from calloc.
constexpr DWORD kMappedBlockBytes = core::kHugePage;
constexpr std::size_t kSmallPage = 4096;
}  // namespace

BYTE* AllocateZeroed(DWORD bytes) {
    if (bytes > kMaxBlockBytes) return nullptr;
    if (bytes >= kMappedBlockBytes) return core::MapPages(core::RoundUp(bytes, kSmallPage));
    return static_cast<BYTE*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void ReleaseStorage(BYTE* data, DWORD bytes) {
    if (bytes >= kMappedBlockBytes) {
        core::UnmapPages(data, core::RoundUp(bytes, kSmallPage));
    } else {
        std::free(data);
    }
}

}  // namespace platform::kernel

using platform::kernel::GlobalBlock;
using platform::kernel::GlobalBlocks;
using platform::kernel::LoadedResource;
using platform::kernel::LoadedResources;

HGLOBAL WINAPI GlobalAlloc(UINT flags, DWORD bytes) {
    if (!platform::core::EnterCall(Call::GlobalAlloc, flags, bytes)) return 0;
    BYTE* data = platform::kernel::AllocateZeroed(bytes);
    if (data == nullptr) return 0;
    const HGLOBAL handle = GlobalBlocks().Add(GlobalBlock{data, bytes, 0});
    if (handle == 0) platform::kernel::ReleaseStorage(data, bytes);
    return handle;
}

// The block always moves, and the handle always changes: a caller that keeps an old address
// or the old handle is caught at once instead of on the day the heap happens to be tight.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (!platform::core::EnterCall(Call::GlobalReAlloc, block, bytes, flags)) return 0;
    GlobalBlock* entry = GlobalBlocks().Find(block);
    if (entry == nullptr || entry->locks != 0) return 0;
    BYTE* data = platform::kernel::AllocateZeroed(bytes);
    if (data == nullptr) return 0;
    std::memcpy(data, entry->data, entry->size < bytes ? entry->size : bytes);
    const HGLOBAL moved = GlobalBlocks().Add(GlobalBlock{data, bytes, 0});
    if (moved == 0) {
        platform::kernel::ReleaseStorage(data, bytes);
        return 0;
    }
    const GlobalBlock* old = GlobalBlocks().Find(block);
    platform::kernel::ReleaseStorage(old->data, old->size);
    GlobalBlocks().Remove(block);
    return moved;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalFree, block)) return block;
    GlobalBlock* entry = GlobalBlocks().Find(block);
    if (entry == nullptr || entry->locks != 0) return block;
    platform::kernel::ReleaseStorage(entry->data, entry->size);
    GlobalBlocks().Remove(block);
    return 0;
}

void FAR* WINAPI GlobalLock(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalLock, block)) return nullptr;
    if (GlobalBlock* entry = GlobalBlocks().Find(block)) {
        ++entry->locks;
        return entry->data;
    }
    if (LoadedResource* resource = LoadedResources().Find(block)) {
        ++resource->locks;
        return const_cast<BYTE*>(resource->record->bytes.data());
    }
    return nullptr;
}

BOOL WINAPI GlobalUnlock(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalUnlock, block)) return FALSE;
    unsigned* locks = nullptr;
    if (GlobalBlock* entry = GlobalBlocks().Find(block)) locks = &entry->locks;
    if (LoadedResource* resource = LoadedResources().Find(block)) locks = &resource->locks;
    if (locks == nullptr || *locks == 0) return FALSE;
    --*locks;
    return *locks != 0 ? TRUE : FALSE;
}

DWORD WINAPI GlobalSize(HGLOBAL block) {
    if (!platform::core::EnterCall(Call::GlobalSize, block)) return 0;
    if (const GlobalBlock* entry = GlobalBlocks().Find(block)) return entry->size;
    if (const LoadedResource* resource = LoadedResources().Find(block)) {
        return static_cast<DWORD>(resource->record->bytes.size());
    }
    return 0;
}

void WINAPI hmemcpy(void FAR* destination, const void FAR* source, LONG bytes) {
    platform::core::EnterCall(Call::hmemcpy, destination, source, bytes);
    if (bytes > 0) std::memmove(destination, source, static_cast<std::size_t>(bytes));
}
