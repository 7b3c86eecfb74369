// The KERNEL's tables of global memory blocks and loaded resources.
#pragma once

#include <cstddef>
#include <span>

#include "core/handles.h"
#include "platform/kernel.h"

namespace platform::kernel {

// The largest block handed out; larger requests fail like an exhausted heap.
inline constexpr DWORD kMaxBlockBytes = 512u * 1024u * 1024u;

struct GlobalBlock {
    BYTE* data = nullptr;  // owned; freed with the entry
    DWORD size = 0;
    unsigned locks = 0;
};

// A resource loaded from an instance: a global handle over the module's own bytes.
struct LoadedResource {
    HINSTANCE instance = 0;
    const ResourceRecord* record = nullptr;
    unsigned locks = 0;
    unsigned loads = 1;  // LoadResource of a loaded resource gives the same handle
};

core::HandleTable<GlobalBlock>& GlobalBlocks();
core::HandleTable<LoadedResource>& LoadedResources();

// The bytes of a loaded resource from `address` to the resource's end; empty when the address
// lies in no loaded resource.
std::span<const BYTE> ResourceBytesAt(const void* address);

// Whether a name or type asked for (an integer identifier, "#123", or a string matched without
// regard to case) names a resource record's id or name.
bool ResourceNameMatches(LPCSTR wanted, WORD recordId, const char* recordName);

// Zero-filled storage that GlobalAlloc and LocalAlloc hand out; null when it cannot be had.
// It is given back with the size it was allocated with.
BYTE* AllocateZeroed(DWORD bytes);
void ReleaseStorage(BYTE* data, DWORD bytes);

}  // namespace platform::kernel
