// Instances of modules and the resources they carry.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/calls.h"
#include "kernel/memory.h"

using platform::core::Call;

namespace platform::kernel {
namespace {

// info[i] is the handle of module->resources[i]. FindResource and FindInfo both go by this shared
// index, so the two lists must keep the same length and order. The module is only pointed to and
// must outlive the instance.
struct Instance {
    const ModuleRecord* module = nullptr;
    std::vector<HRSRC> info;  // one information handle per resource of the module
};

core::HandleTable<Instance>& Instances() {
    static core::HandleTable<Instance> table(core::HandleKind::Instance, core::ObjectHandles());
    return table;
}

// A string "#123" names the integer identifier 123.
bool ParseNumberedName(const char* name, WORD& id) {
    if (name[0] != '#' || name[1] == '\0') return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(name + 1, &end, 10);
    // The whole rest of the name must be a number that fits a WORD. "#12a" stops at the "a" and
    // "#70000" is too large, so ResourceNameMatches compares both as ordinary strings.
    if (*end != '\0' || value > 0xFFFF) return false;
    id = static_cast<WORD>(value);
    return true;
}

// A null record means that nothing was found.
struct InfoTarget {
    HINSTANCE instance = 0;
    const ResourceRecord* record = nullptr;
};

// Searches only the handles of the given instance, so an information handle of another instance
// finds nothing, even when both run the same module.
InfoTarget FindInfo(HINSTANCE instance, HRSRC info) {
    Instance* entry = Instances().Find(instance);
    if (entry == nullptr) return {};
    for (std::size_t i = 0; i < entry->info.size(); ++i) {
        if (entry->info[i] == info) return {instance, &entry->module->resources[i]};
    }
    return {};
}

}  // namespace

bool ResourceNameMatches(LPCSTR wanted, WORD recordId, const char* recordName) {
    WORD id = 0;
    // This test comes first because an integer identifier is no address, and reading it as a
    // string would fault.
    if (IS_INTRESOURCE(wanted)) {
        id = OFFSETOF(wanted);
    } else if (!ParseNumberedName(wanted, id)) {
        return recordName != nullptr && ::strcasecmp(wanted, recordName) == 0;
    }
    // A record with a name never matches by number. "#10" gives id 10, which matches an unnamed
    // record with id 10 but not a record whose name is the text "#10".
    return recordName == nullptr && recordId == id;
}

std::span<const BYTE> ResourceBytesAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::span<const BYTE> found;
    LoadedResources().ForEach([&](HGLOBAL, const LoadedResource& resource) {
        const std::span<const BYTE> bytes(resource.storage.Data(), resource.storage.Size());
        const auto first = reinterpret_cast<std::uintptr_t>(bytes.data());
        // Comparing the distance with the size avoids computing an end address that could
        // overflow, and leaves an empty resource matching nothing. For a block of 100 bytes, an
        // address 40 past its start gives the last 60 bytes.
        if (at >= first && at - first < bytes.size()) found = bytes.subspan(at - first);
    });
    return found;
}

}  // namespace platform::kernel

namespace platform {

// Either every resource gets an information handle or the instance is not made. With 5 resources
// and no handle left for the fourth, the list holds 3, the sizes differ, and those 3 are released
// below.
HINSTANCE CreateInstance(const ModuleRecord& module) {
    kernel::Instance instance{&module, {}};
    for (std::size_t i = 0; i < module.resources.size(); ++i) {
        const HRSRC info = core::ObjectHandles().Allocate();
        if (info == 0) break;
        instance.info.push_back(info);
    }
    const HINSTANCE handle = instance.info.size() == module.resources.size() ? kernel::Instances().Add(instance) : 0;
    if (handle == 0) {
        for (HRSRC info : instance.info) core::ObjectHandles().Release(info);
    }
    return handle;
}

// Takes the instance's loaded resources with it, whatever their load and lock counts, so pointers
// from LockResource end here too.
void DestroyInstance(HINSTANCE instance) {
    kernel::Instance* entry = kernel::Instances().Find(instance);
    if (entry == nullptr) return;
    // The handles are gathered first so that the table does not change while ForEach walks it.
    std::vector<HGLOBAL> loaded;
    kernel::LoadedResources().ForEach([&](HGLOBAL handle, const kernel::LoadedResource& resource) {
        if (resource.instance == instance) loaded.push_back(handle);
    });
    for (HGLOBAL handle : loaded) kernel::LoadedResources().Remove(handle);
    // `entry` points into the table, so its handles are released before the instance is removed.
    for (HRSRC info : entry->info) core::ObjectHandles().Release(info);
    kernel::Instances().Remove(instance);
}

const ModuleRecord* ModuleOf(HINSTANCE instance) {
    const kernel::Instance* entry = kernel::Instances().Find(instance);
    return entry == nullptr ? nullptr : entry->module;
}

}  // namespace platform

using platform::kernel::BlockStorage;
using platform::kernel::LoadedResource;
using platform::kernel::LoadedResources;

HRSRC WINAPI FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    if (!platform::core::EnterCall(Call::FindResource, instance, name, type)) return 0;
    platform::kernel::Instance* entry = platform::kernel::Instances().Find(instance);
    if (entry == nullptr || name == nullptr || type == nullptr) return 0;
    const auto& resources = entry->module->resources;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const platform::ResourceRecord& record = resources[i];
        if (platform::kernel::ResourceNameMatches(type, record.type_id, record.type_name) &&
            platform::kernel::ResourceNameMatches(name, record.name_id, record.name)) {
            // With duplicates, the first match in the module's order wins.
            return entry->info[i];
        }
    }
    return 0;
}

HGLOBAL WINAPI LoadResource(HINSTANCE instance, HRSRC info) {
    if (!platform::core::EnterCall(Call::LoadResource, instance, info)) return 0;
    const auto target = platform::kernel::FindInfo(instance, info);
    if (target.record == nullptr) return 0;
    HGLOBAL existing = 0;
    LoadedResources().ForEach([&](HGLOBAL handle, LoadedResource& resource) {
        // Both the record and the instance must match: two instances of one module each get their
        // own copy, and one does not see what the other writes. A repeated load only raises the
        // count, so at most one entry matches.
        if (resource.record == target.record && resource.instance == instance) {
            ++resource.loads;
            existing = handle;
        }
    });
    if (existing != 0) return existing;
    // The resource becomes a block of its own: the program may write to it, and the module's
    // bytes stay as they are.
    const std::span<const BYTE> bytes = target.record->bytes;
    BlockStorage storage = BlockStorage::Allocate(static_cast<DWORD>(bytes.size()), platform::kernel::Heap::Global);
    if (!storage) return 0;
    // An empty resource may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(storage.Data(), bytes.data(), bytes.size());
    return LoadedResources().Add(LoadedResource{instance, target.record, std::move(storage), 0, 1});
}

void FAR* WINAPI LockResource(HGLOBAL resource) {
    if (!platform::core::EnterCall(Call::LockResource, resource)) return nullptr;
    return platform::kernel::LockEntry(LoadedResources(), resource);
}

// Goes by the load count, not by the locks. After two loads, the first call lowers the count to 1
// and keeps the block, and the second lowers it to 0 and removes it. Both return FALSE, the sign
// of success here; TRUE means that the handle was unknown.
BOOL WINAPI FreeResource(HGLOBAL resource) {
    if (!platform::core::EnterCall(Call::FreeResource, resource)) return TRUE;
    const bool known = LoadedResources().With(resource, [](LoadedResource* entry) {
        if (entry != nullptr) --entry->loads;
        return entry != nullptr;
    });
    if (!known) return TRUE;
    LoadedResources().RemoveIf(resource, [](const LoadedResource& entry) { return entry.loads == 0; });
    return FALSE;
}

// Reads the size from the module's record, so the resource need not be loaded. An unknown handle
// and an empty resource both give 0.
DWORD WINAPI SizeofResource(HINSTANCE instance, HRSRC info) {
    if (!platform::core::EnterCall(Call::SizeofResource, instance, info)) return 0;
    const auto target = platform::kernel::FindInfo(instance, info);
    return target.record == nullptr ? 0 : static_cast<DWORD>(target.record->bytes.size());
}
