// Window classes: registration, lookup by name within a module, and removal when an instance ends.
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/calls.h"
#include "core/handles.h"
#include "gdi/icon_pixels.h"
#include "user/window_system.h"

using platform::core::Call;

namespace platform::user {
namespace {

// Pointers that the lookups below hand out point into this vector: a later registration or removal
// may leave them dangling, so use them at once and keep the atom instead.
std::vector<WindowClass>& Classes() {
    static std::vector<WindowClass> classes;
    return classes;
}

core::HandleAllocator& Atoms() {
    // Both ends fit a 16-bit ATOM, and 0 stays free to mean failure.
    static core::HandleAllocator atoms(0xC000, 0xFFFF);
    return atoms;
}

// Case does not count: "Main" and "MAIN" name the same class.
bool IsNamed(const WindowClass& windowClass, LPCSTR name) { return ::strcasecmp(windowClass.name.c_str(), name) == 0; }

}  // namespace

// Matches on the module rather than the instance, so a second instance of a module finds the
// classes the first one registered.
const WindowClass* FindClass(LPCSTR name, HINSTANCE instance) {
    const ModuleRecord* module = ModuleOf(instance);
    // An integer passed as a name has no characters behind it, so it must be turned away before
    // the comparison reads it.
    if (name == nullptr || IS_INTRESOURCE(name) || module == nullptr) return nullptr;
    for (const WindowClass& windowClass : Classes()) {
        if (windowClass.module == module && IsNamed(windowClass, name)) return &windowClass;
    }
    return nullptr;
}

const WindowClass* ClassOfAtom(ATOM atom) {
    for (const WindowClass& windowClass : Classes()) {
        if (windowClass.atom == atom) return &windowClass;
    }
    return nullptr;
}

std::vector<const WindowClass*> ClassesOf(HINSTANCE instance) {
    std::vector<const WindowClass*> found;
    for (const WindowClass& windowClass : Classes()) {
        if (windowClass.instance == instance) found.push_back(&windowClass);
    }
    return found;
}

void RemoveClassesOf(HINSTANCE instance) {
    std::vector<WindowClass>& classes = Classes();
    // Atoms go back first, while the entries that hold them still exist.
    for (const WindowClass& windowClass : classes) {
        if (windowClass.instance == instance) Atoms().Release(windowClass.atom);
    }
    std::erase_if(classes, [&](const WindowClass& windowClass) { return windowClass.instance == instance; });
}

}  // namespace platform::user

namespace user = platform::user;

ATOM WINAPI RegisterClass(const WNDCLASS FAR* windowClass) {
    if (!platform::core::EnterCall(Call::RegisterClass, windowClass)) return 0;
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr) return 0;
    const LPCSTR name = windowClass->lpszClassName;
    const platform::ModuleRecord* module = platform::ModuleOf(windowClass->hInstance);
    if (name == nullptr || IS_INTRESOURCE(name) || name[0] == '\0' || module == nullptr) return 0;
    // The lookup is by module, so registering the same name from another instance of that module
    // fails too.
    if (user::FindClass(name, windowClass->hInstance) != nullptr) return 0;
    // Taken only after every check has passed, so a refused registration uses up no atom.
    const ATOM atom = user::Atoms().Allocate();
    if (atom == 0) return 0;
    user::Classes().push_back(user::WindowClass{atom, windowClass->style, windowClass->lpfnWndProc,
                                                windowClass->hInstance, module, windowClass->hIcon,
                                                windowClass->hCursor, windowClass->hbrBackground, name,
                                                platform::gdi::DecodeIcon(user::IconImage(windowClass->hIcon))});
    return atom;
}
