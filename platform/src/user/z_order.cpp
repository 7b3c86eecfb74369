// The z-order: top-level windows in one list, children in their parent's, front first.
#include <algorithm>

#include "user/window_system.h"

namespace platform::user {
namespace {

void Erase(std::vector<HWND>& list, HWND window) { std::erase(list, window); }

// Where a window goes when it is placed below `insertAfter`, and whether it becomes topmost.
void InsertTopLevel(std::vector<HWND>& list, Window& entry, HWND window, HWND insertAfter) {
    if (insertAfter == HWND_TOPMOST) {
        entry.topmost = true;
        list.insert(list.begin(), window);
    } else if (insertAfter == HWND_NOTOPMOST) {
        entry.topmost = false;
        list.insert(list.begin(), window);
    } else if (insertAfter == HWND_BOTTOM) {
        entry.topmost = false;
        list.push_back(window);
    } else if (auto at = std::find(list.begin(), list.end(), insertAfter);
               insertAfter != HWND_TOP && at != list.end()) {
        entry.topmost = FindWindow(insertAfter)->topmost;  // it joins the group of the one above it
        list.insert(at + 1, window);
    } else {
        list.insert(list.begin(), window);  // HWND_TOP, or a window that is not a sibling
    }
}

void InsertChild(std::vector<HWND>& list, HWND window, HWND insertAfter) {
    auto at = std::find(list.begin(), list.end(), insertAfter);
    if (insertAfter == HWND_BOTTOM) {
        list.push_back(window);
    } else if (at != list.end() && insertAfter != HWND_TOP) {
        list.insert(at + 1, window);
    } else {
        list.insert(list.begin(), window);
    }
}

}  // namespace

std::vector<HWND>& TopLevelWindows() {
    static std::vector<HWND> windows;
    return windows;
}

std::vector<HWND>& SiblingsOf(const Window& window) {
    Window* parent = FindWindow(window.parent);
    return parent == nullptr ? TopLevelWindows() : parent->children;
}

void PlaceWindow(HWND window, HWND insertAfter) {
    Window* entry = FindWindow(window);
    if (entry == nullptr || insertAfter == window) return;
    std::vector<HWND>& list = SiblingsOf(*entry);
    Erase(list, window);
    if (entry->parent == 0) {
        InsertTopLevel(list, *entry, window, insertAfter);
    } else {
        InsertChild(list, window, insertAfter);
    }
    RestoreZOrder();
}

void RemoveFromZOrder(HWND window) {
    Window* entry = FindWindow(window);
    if (entry == nullptr) return;
    Erase(SiblingsOf(*entry), window);
    RestoreZOrder();
}

void RestoreZOrder() {
    std::vector<HWND>& list = TopLevelWindows();
    std::erase_if(list, [](HWND window) { return FindWindow(window) == nullptr; });
    std::stable_partition(list.begin(), list.end(), [](HWND window) { return FindWindow(window)->topmost; });
    NoteLayoutChanged();
}

}  // namespace platform::user
