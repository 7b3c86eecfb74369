// Icons and cursors: LoadIcon and LoadCursor over a module's resource groups, and the system arrow.
#include <map>
#include <string>
#include <utility>

#include "core/byte_reader.h"
#include "core/calls.h"
#include "core/handles.h"
#include "kernel/memory.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

constexpr WORD kSystemArrowId = 32512;
constexpr std::size_t kGroupEntryBytes = 14;

// An icon or cursor of a module: which group it came from. Nothing draws one yet.
struct Image {
    HINSTANCE instance = 0;
    const ResourceRecord* group = nullptr;
};

core::HandleTable<Image>& Icons() {
    static core::HandleTable<Image> table(core::HandleKind::Icon, core::ObjectHandles());
    return table;
}

core::HandleTable<Image>& Cursors() {
    static core::HandleTable<Image> table(core::HandleKind::Cursor, core::ObjectHandles());
    return table;
}

// The system's arrow: made once, lives as long as the platform, counted by no table.
HCURSOR SystemArrow() {
    static const HCURSOR arrow = core::ObjectHandles().Allocate();
    return arrow;
}

const ResourceRecord* FindRecord(const ModuleRecord& module, WORD type, LPCSTR name) {
    for (const ResourceRecord& record : module.resources) {
        const bool typeMatches = record.type_name == nullptr && record.type_id == type;
        if (typeMatches && kernel::ResourceNameMatches(name, record.name_id, record.name)) return &record;
    }
    return nullptr;
}

// The image of a group's (icon or cursor directory's) first entry among the module's resources
// of `imageType`; null when the group has no entry or the image is not there.
const ResourceRecord* FirstImageOf(const ModuleRecord& module, const ResourceRecord& group, WORD imageType) {
    // A header of reserved, type and count, then entries of 14 bytes ending in the image's id.
    core::ByteReader reader(group.bytes);
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    if (!reader.u16le(reserved) || !reader.u16le(type) || !reader.u16le(count) || count == 0) return nullptr;
    std::uint16_t imageId = 0;
    if (!reader.skip(kGroupEntryBytes - 2) || !reader.u16le(imageId)) return nullptr;
    return FindRecord(module, imageType, MAKEINTRESOURCE(imageId));
}

bool GroupHasImage(const ModuleRecord& module, const ResourceRecord& group, WORD imageType) {
    return FirstImageOf(module, group, imageType) != nullptr;
}

std::string NameOf(const ResourceRecord& record) {
    if (record.name != nullptr) return record.name;
    std::string number = "#";
    number += std::to_string(record.name_id);
    return number;
}

// One handle per group and instance: loading the same group again gives it once more.
HANDLE LoadImage(core::HandleTable<Image>& table, HINSTANCE instance, LPCSTR name, WORD groupType, WORD imageType) {
    const ModuleRecord* module = ModuleOf(instance);
    if (module == nullptr || name == nullptr) return 0;
    const ResourceRecord* group = FindRecord(*module, groupType, name);
    if (group == nullptr || !GroupHasImage(*module, *group, imageType)) return 0;
    HANDLE existing = 0;
    table.ForEach([&](HANDLE handle, const Image& image) {
        if (image.instance == instance && image.group == group) existing = handle;
    });
    return existing != 0 ? existing : table.Add(Image{instance, group});
}

void RemoveImagesOf(core::HandleTable<Image>& table, HINSTANCE instance) {
    std::vector<HANDLE> doomed;
    table.ForEach([&](HANDLE handle, const Image& image) {
        if (image.instance == instance) doomed.push_back(handle);
    });
    for (HANDLE handle : doomed) table.Remove(handle);
}

}  // namespace

void RemoveIconsAndCursorsOf(HINSTANCE instance) {
    RemoveImagesOf(Icons(), instance);
    RemoveImagesOf(Cursors(), instance);
}

std::span<const BYTE> IconImage(HICON icon) {
    const Image* image = Icons().Find(icon);
    const ModuleRecord* module = image != nullptr ? ModuleOf(image->instance) : nullptr;
    if (module == nullptr) return {};
    const ResourceRecord* record = FirstImageOf(*module, *image->group, RT_ICON);
    return record != nullptr ? record->bytes : std::span<const BYTE>{};
}

std::string IconName(HICON icon) {
    const Image* image = Icons().Find(icon);
    return image != nullptr ? NameOf(*image->group) : std::string();
}

std::string CursorName(HCURSOR cursor) {
    if (cursor != 0 && cursor == SystemArrow()) return "arrow";
    const Image* image = Cursors().Find(cursor);
    return image != nullptr ? NameOf(*image->group) : std::string();
}

}  // namespace platform::user

namespace user = platform::user;

HICON WINAPI LoadIcon(HINSTANCE instance, LPCSTR name) {
    if (!platform::core::EnterCall(Call::LoadIcon, instance, name)) return 0;
    return user::LoadImage(user::Icons(), instance, name, RT_GROUP_ICON, RT_ICON);
}

HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (!platform::core::EnterCall(Call::LoadCursor, instance, name)) return 0;
    if (instance == 0) {
        return IS_INTRESOURCE(name) && OFFSETOF(name) == user::kSystemArrowId ? user::SystemArrow() : HCURSOR{0};
    }
    return user::LoadImage(user::Cursors(), instance, name, RT_GROUP_CURSOR, RT_CURSOR);
}
