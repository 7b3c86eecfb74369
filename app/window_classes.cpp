// The two window classes of the presentation and their window procedures.
#include "orx_5721.h"

std::int16_t RegisterWindowClasses(HINSTANCE hInstance) {
    WNDCLASS wcPicture;
    WNDCLASS wcBackdrop;

    hbrPicture = CreateSolidBrush(PICTURE_BACKGROUND);

    wcPicture.style = PICTURE_CLASS_STYLE;
    wcPicture.lpfnWndProc = WINDOWPROC;
    wcPicture.cbClsExtra = 0;
    wcPicture.cbWndExtra = 0;
    wcPicture.hInstance = hInstance;
    wcPicture.hIcon = LoadIcon(hInstance, ICON_NAME);
    wcPicture.hCursor = LoadCursor(0, IDC_ARROW);
    wcPicture.hbrBackground = hbrPicture;
    wcPicture.lpszMenuName = nullptr;
    wcPicture.lpszClassName = PICTURE_CLASS;

    wcBackdrop.style = BACKDROP_CLASS_STYLE;
    wcBackdrop.lpfnWndProc = BGWINDOWPROC;
    wcBackdrop.cbClsExtra = 0;
    wcBackdrop.cbWndExtra = 0;
    wcBackdrop.hInstance = hInstance;
    wcBackdrop.hIcon = LoadIcon(hInstance, ICON_NAME);
    wcBackdrop.hCursor = LoadCursor(0, IDC_ARROW);
    wcBackdrop.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wcBackdrop.lpszMenuName = nullptr;
    wcBackdrop.lpszClassName = BACKDROP_CLASS;

    // Both are attempted; atoms lie in 0xC000-0xFFFF, so the AND is nonzero only if both worked.
    const ATOM picture = RegisterClass(&wcPicture);
    const ATOM backdrop = RegisterClass(&wcBackdrop);
    return static_cast<std::int16_t>(picture & backdrop);
}

namespace {

void PaintPicture(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);  // erases with the light-blue class brush when asked to
    if (hbmPicture) {
        const HDC hdcMemory = CreateCompatibleDC(ps.hdc);
        const HGDIOBJ hbmOld = SelectObject(hdcMemory, hbmPicture);
        // The window's outer size at the client origin: the border's width on the right and
        // bottom falls outside the client area and is clipped away.
        StretchBlt(ps.hdc, 0, 0, cxPicture, cyPicture, hdcMemory, 0, 0, PICTURE_SOURCE_WIDTH, PICTURE_SOURCE_HEIGHT,
                   SRCCOPY);
        SelectObject(hdcMemory, hbmOld);
        DeleteDC(hdcMemory);
    }
    EndPaint(hwnd, &ps);
}

// Whatever takes activation from the backdrop, it takes it back and shows the picture again.
void ReassertPresentation(HWND hwnd) {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    ShowWindow(hwndPicture, SW_SHOW);
    InvalidateRect(hwndPicture, nullptr, TRUE);
    UpdateWindow(hwndPicture);
}

}  // namespace

LRESULT CALLBACK EXPORT WINDOWPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            if (hbrPicture) DeleteObject(hbrPicture);
            if (hbmPicture) DeleteObject(hbmPicture);
            return 0;
        case WM_PAINT: PaintPicture(hwnd); return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK EXPORT BGWINDOWPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PAINTSTRUCT ps;
    switch (message) {
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_ACTIVATE:
            // Not handed to DefWindowProc: the backdrop takes activation back, not the focus.
            if (wParam == WA_INACTIVE) ReassertPresentation(hwnd);
            return 0;
        case WM_PAINT:
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        case WM_LBUTTONDOWN: MessageBeep(MB_ICONEXCLAMATION); return 0;
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
