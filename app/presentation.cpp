// The program's entry and the start-up sequence: backdrop, picture, sound, teardown.
#include "orx_5721.h"

HINSTANCE hInst;
HBRUSH hbrPicture;
PackedDib hDibPicture;
HBITMAP hbmPicture;
std::int16_t cyPicture;
std::int16_t cxPicture;
HWND hwndPicture;

std::int16_t PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, std::int16_t nCmdShow) {
    MSG msg;

    hInst = hInstance;
    if (!hPrevInstance && !RegisterWindowClasses(hInstance)) return 0;
    if (!ShowStartupScreen(hInstance, nCmdShow)) return 0;

    // The presentation is over by now; this only drains the queue up to the quit message.
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<std::int16_t>(msg.wParam);
}

std::int16_t ShowStartupScreen(HINSTANCE hInstance, std::int16_t nCmdShow) {
    const auto cxScreen = static_cast<std::int16_t>(GetSystemMetrics(SM_CXSCREEN));
    const auto cyScreen = static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN));

    // A picture that cannot be loaded or converted leaves an empty picture window; the
    // presentation runs all the same.
    hDibPicture = DibFromResource(hInst, MAKEINTRESOURCE(IDR_PICTURE), MAKEINTRESOURCE(RT_PICTURE));
    hbmPicture = DibToBitmap(hDibPicture, 0, DIB_RGB_COLORS);

    cyPicture = static_cast<std::int16_t>(cyScreen - cyScreen / 10);
    cxPicture = static_cast<std::int16_t>(static_cast<double>(cyPicture) * PICTURE_ASPECT);

    const HWND hwndBackdrop = CreateWindow(BACKDROP_CLASS, BACKDROP_TITLE, BACKDROP_STYLE, 0, 0, cxScreen, cyScreen, 0,
                                           0, hInstance, nullptr);
    if (!hwndBackdrop) return 0;

    const HWND hwnd =
        CreateWindow(PICTURE_CLASS, nullptr, PICTURE_STYLE, static_cast<std::int16_t>((cxScreen - cxPicture) / 2),
                     static_cast<std::int16_t>((cyScreen - cyPicture) / 2), cxPicture, cyPicture, hwndBackdrop, 0,
                     hInstance, nullptr);
    if (!hwnd) return 0;
    hwndPicture = hwnd;

    SetWindowPos(hwndBackdrop, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    ShowWindow(hwndBackdrop, nCmdShow);
    ShowWindow(hwndPicture, SW_SHOW);
    // Paint now: no message loop runs until the presentation is over.
    InvalidateRect(hwndPicture, nullptr, TRUE);
    UpdateWindow(hwndPicture);

    PlayStartupSound();

    ShowWindow(hwndPicture, SW_HIDE);
    ShowWindow(hwndBackdrop, SW_HIDE);
    DestroyWindow(hwndBackdrop);  // takes the picture window with it
    return 1;
}

void PlayStartupSound() {
    // A missing resource passes through as 0 and a null image, which only stops any sound.
    const HRSRC hRes = FindResource(hInst, MAKEINTRESOURCE(IDR_SOUND), MAKEINTRESOURCE(RT_SOUND));
    const HGLOBAL hSound = LoadResource(hInst, hRes);
    const LPCSTR lpSound = static_cast<LPCSTR>(LockResource(hSound));
    sndPlaySound(lpSound, SND_MEMORY);
    GlobalUnlock(hSound);
    FreeResource(hSound);
}
