// The window of dibtool show: its class, its procedure, and the message loop that runs until it
// is closed.
#include "show_window.h"

#include <algorithm>

#include "notes.h"
#include "platform/startup.h"
#include "tool_error.h"

namespace dibtool {
namespace {

constexpr const char* kClassName = "DibtoolShow";

// The platform's sizes are 16-bit: a picture side beyond this wraps when drawn.
constexpr long kLargestSide = 32767;

// The module behind the instance that owns the class and the window.
const platform::ModuleRecord kModule{"DIBTOOL", "dibtool show", 0x030A, 0, 0, true, {}, {}};

// What the window draws. One window is shown at a time, and its procedure has no other way to
// reach the DIB, so this is set for the length of ShowDib.
struct Shown {
    PackedDib dib = 0;
    int zoom = 1;
    const AfterPaint* after_paint = nullptr;
};
Shown* g_shown = nullptr;

void Paint(HWND window) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    const auto factor = static_cast<std::int16_t>(-g_shown->zoom);
    DibStretchDraw(dc, 0, 0, factor, factor, g_shown->dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS);
    EndPaint(window, &paint);
    if (*g_shown->after_paint) (*g_shown->after_paint)(window);
}

LRESULT CALLBACK ShowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(window); return 0;
        case WM_LBUTTONUP: DestroyWindow(window); return 0;
        case WM_KEYDOWN:
            if (wParam == 'Q' || wParam == VK_ESCAPE) DestroyWindow(window);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

// An instance of dibtool's own, ended with everything the window system holds for it.
class OwnedInstance {
public:
    OwnedInstance() : instance_(platform::CreateInstance(kModule)) {}
    ~OwnedInstance() {
        if (instance_ != 0) platform::EndInstance(instance_);
    }
    OwnedInstance(const OwnedInstance&) = delete;
    OwnedInstance& operator=(const OwnedInstance&) = delete;
    HINSTANCE Handle() const { return instance_; }

private:
    HINSTANCE instance_;
};

struct Extent {
    int width = 0;
    int height = 0;
};

// The outer size of the window: the zoomed DIB inside the border, no larger than the screen.
Extent WindowExtent(PackedDib dib, int zoom) {
    const BlockLock lock(dib);
    const BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) throw ToolError(kExitBadInput, "show: cannot read the bitmap's header");
    const int border = 2 * GetSystemMetrics(SM_CXBORDER);
    const auto zoomed = [&](long pixels, int screen) {
        return static_cast<int>(std::min<long>(pixels * zoom + border, screen));
    };
    const long height = header->biHeight < 0 ? -static_cast<long>(header->biHeight) : header->biHeight;
    return Extent{zoomed(header->biWidth, GetSystemMetrics(SM_CXSCREEN)),
                  zoomed(height, GetSystemMetrics(SM_CYSCREEN))};
}

HWND CreateShowWindow(HINSTANCE instance, PackedDib dib, int zoom, const std::string& title) {
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = ShowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (RegisterClass(&windowClass) == 0) throw ToolError(kExitBadInput, "show: cannot register the window class");
    const Extent extent = WindowExtent(dib, zoom);
    const int x = (GetSystemMetrics(SM_CXSCREEN) - extent.width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - extent.height) / 2;
    const HWND window = CreateWindow(kClassName, title.c_str(), WS_POPUP | WS_BORDER, x, y, extent.width, extent.height,
                                     0, 0, instance, nullptr);
    if (window == 0) throw ToolError(kExitBadInput, "show: cannot create the window");
    return window;
}

void RunMessageLoop() {
    MSG message;
    while (GetMessage(&message, 0, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

}  // namespace

int FittingZoom(PackedDib dib, int zoom) {
    const BlockLock lock(dib);
    const BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) return zoom;
    const long side =
        std::max<long>(header->biWidth, header->biHeight < 0 ? -long{header->biHeight} : header->biHeight);
    return static_cast<int>(std::clamp<long>(kLargestSide / std::max(side, 1L), 1, zoom));
}

void ShowDib(PackedDib dib, int askedZoom, const std::string& title, const AfterPaint& afterPaint) {
    const int zoom = FittingZoom(dib, askedZoom);
    if (zoom != askedZoom) {
        Note("show: at zoom " + std::to_string(askedZoom) + " the picture would pass the " +
             std::to_string(kLargestSide) + " pixels a side the platform draws; shown at zoom " + std::to_string(zoom));
    }
    const OwnedInstance instance;
    if (instance.Handle() == 0) throw ToolError(kExitBadInput, "show: cannot create the program's instance");
    Shown shown{dib, zoom, &afterPaint};
    g_shown = &shown;
    struct Forget {
        ~Forget() { g_shown = nullptr; }
    } forget;
    const HWND window = CreateShowWindow(instance.Handle(), dib, zoom, title);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    RunMessageLoop();
}

}  // namespace dibtool
