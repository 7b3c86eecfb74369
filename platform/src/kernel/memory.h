// The KERNEL's tables of global memory blocks and loaded resources, and the storage they own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/handles.h"
#include "platform/kernel.h"

namespace platform::kernel {

// The largest block handed out; larger requests fail like an exhausted heap. 512 MiB, global and
// local alike: the readers take a block of the size a header claims and fill it, so a larger
// limit would let a small hostile file make them touch gigabytes.
inline constexpr DWORD kMaxBlockBytes = 512u * 1024u * 1024u;

// Which budget a block's bytes count against: global blocks (and loaded resources) share the
// global-memory ceiling of the settings; local blocks have none of their own.
enum class Heap : std::uint8_t { Global, Local };

// Zero-filled bytes that GlobalAlloc, LocalAlloc and LoadResource hand out, owned: they are
// given back, and the ceiling's count with them, when the owner goes.
class BlockStorage {
public:
    BlockStorage() = default;
    // Empty when the bytes cannot be had or would take global memory past its ceiling.
    static BlockStorage Allocate(DWORD bytes, Heap heap);

    BlockStorage(BlockStorage&& other) noexcept;
    BlockStorage& operator=(BlockStorage&& other) noexcept;
    BlockStorage(const BlockStorage&) = delete;
    BlockStorage& operator=(const BlockStorage&) = delete;
    ~BlockStorage();

    explicit operator bool() const { return data_ != nullptr; }
    BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }

private:
    BlockStorage(BYTE* data, DWORD size, Heap heap) : data_(data), size_(size), heap_(heap) {}
    void Release();

    BYTE* data_ = nullptr;
    DWORD size_ = 0;
    Heap heap_ = Heap::Global;
};

struct GlobalBlock {
    BlockStorage storage;  // freed with the entry
    unsigned locks = 0;
};

// A resource loaded from an instance: a global block of its own holding a copy of the
// module's bytes, so that a program may write to it as to any block it owns.
struct LoadedResource {
    HINSTANCE instance = 0;
    const ResourceRecord* record = nullptr;
    BlockStorage storage;  // freed with the entry
    unsigned locks = 0;
    unsigned loads = 1;  // LoadResource of a loaded resource gives the same handle
};

// The locks of global blocks, loaded resources and local blocks alike: an entry with `storage`
// and a count of `locks`.
//
// Takes one lock on the entry of `table` behind `handle` and gives its bytes; null when the table
// holds no such entry.
template <class Entry>
BYTE* LockEntry(core::HandleTable<Entry>& table, std::uint16_t handle) {
    return table.With(handle, [](Entry* entry) -> BYTE* {
        if (entry == nullptr) return nullptr;
        ++entry->locks;
        return entry->storage.Data();
    });
}

// Takes one lock off an entry: TRUE while it is still locked, FALSE once it is free of locks
// or when it held none.
template <class Entry>
BOOL UnlockEntry(Entry& entry) {
    if (entry.locks == 0) return FALSE;
    --entry.locks;
    return entry.locks != 0 ? TRUE : FALSE;
}

// UnlockEntry on the entry of `table` behind `handle`; nothing when the table holds no such entry.
template <class Entry>
std::optional<BOOL> UnlockEntry(core::HandleTable<Entry>& table, std::uint16_t handle) {
    return table.With(handle, [](Entry* entry) {
        return entry == nullptr ? std::nullopt : std::optional<BOOL>(UnlockEntry(*entry));
    });
}

core::HandleTable<GlobalBlock>& GlobalBlocks();
core::HandleTable<LoadedResource>& LoadedResources();

// Frees the global and the local blocks that an ended instance still owns, locked or not.
void FreeGlobalMemoryOf(HINSTANCE instance);
void FreeLocalMemoryOf(HINSTANCE instance);

// The bytes of a loaded resource from `address` to the resource's end; empty when the address
// lies in no loaded resource.
std::span<const BYTE> ResourceBytesAt(const void* address);

// Whether a name or type asked for (an integer identifier, "#123", or a string matched without
// regard to case) names a resource record's id or name.
bool ResourceNameMatches(LPCSTR wanted, WORD recordId, const char* recordName);

}  // namespace platform::kernel
