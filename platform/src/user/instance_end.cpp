// The end of an instance: what the window system holds for it goes before the instance itself.
#include "platform/startup.h"
#include "user/window_system.h"

namespace platform {

void EndInstance(HINSTANCE instance) {
    std::vector<HWND> windows;
    for (HWND window : user::TopLevelWindows()) {
        if (user::FindWindow(window)->instance == instance) windows.push_back(window);
    }
    for (HWND window : windows) DestroyWindow(window);
    user::RemoveClassesOf(instance);
    user::RemoveIconsAndCursorsOf(instance);
    user::ClearQueue();
    DestroyInstance(instance);
}

}  // namespace platform
