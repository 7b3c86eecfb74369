// The start of an instance's task, and its end: what the window system holds for it, then the
// memory and GDI objects it still owns, go before the instance itself.
#include "core/handles.h"
#include "gdi/device_context.h"
#include "gdi/objects.h"
#include "kernel/memory.h"
#include "platform/startup.h"
#include "user/window_system.h"

namespace platform {

void StartInstance(HINSTANCE instance) { core::SetRunningTask(instance); }

void EndInstance(HINSTANCE instance) {
    std::vector<HWND> windows;
    for (HWND window : user::TopLevelWindows()) {
        if (user::FindWindow(window)->instance == instance) windows.push_back(window);
    }
    for (HWND window : windows) DestroyWindow(window);
    user::RemoveClassesOf(instance);
    user::RemoveIconsAndCursorsOf(instance);
    user::ClearQueue();
    // As the task's exit freed what it had not: contexts first, as they hold objects selected.
    gdi::FreeContextsOf(instance);
    gdi::FreeObjectsOf(instance);
    kernel::FreeGlobalMemoryOf(instance);
    kernel::FreeLocalMemoryOf(instance);
    if (core::RunningTask() == instance) core::SetRunningTask(0);
    DestroyInstance(instance);
}

}  // namespace platform
