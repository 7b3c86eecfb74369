// USER services of the platform: window classes, windows, messages, painting, activation, mouse
// input and beeps.
//
// Coordinates and sizes declared `int` carry 16-bit values, as in the GDI. Window procedures are
// called nested from inside the calls below, as the original platform does.
#pragma once

#include "platform/types.h"

using ATOM = WORD;
using HMENU = HANDLE;

// ---- Beeps ---------------------------------------------------------------------------------
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;

// Plays a short tone (the same one for every type), mixed over a sound that plays without
// stopping it, or alone; returns at once.
void WINAPI MessageBeep(UINT type);

// ---- Geometry ------------------------------------------------------------------------------
struct POINT {
    int x;
    int y;
};

// Right and bottom are exclusive.
struct RECT {
    int left;
    int top;
    int right;
    int bottom;
};

// ---- Messages ------------------------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_KEYDOWN = 0x0100;  // wParam: the virtual-key code
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_USER = 0x0400;

// Virtual-key codes beside the letters and digits, which are their upper-case ASCII codes.
inline constexpr WPARAM VK_ESCAPE = 0x1B;

// wParam of WM_ACTIVATE.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;

// Results of WM_MOUSEACTIVATE.
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_NOACTIVATE = 3;

// wParam of the mouse messages: the buttons held down.
inline constexpr WPARAM MK_LBUTTON = 0x0001;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // milliseconds since the platform started
    POINT pt;    // the mouse position, in screen coordinates, when the message was made
};

using WNDPROC = LRESULT(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Window classes ------------------------------------------------------------------------
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    std::int16_t cbClsExtra;
    std::int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;  // 0: the window erases nothing itself
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Returns the class atom (0xC000..0xFFFF), or 0 when the record is incomplete, the instance is
// unknown, or its module already has a class of that name (names match without regard to case).
// A class lives until the instance that registered it ends.
ATOM WINAPI RegisterClass(const WNDCLASS FAR* windowClass);

// The icon group `name` of the instance's module (an integer identifier or a name, matched
// without regard to case) with its image; 0 when either is missing or the instance is 0. Loading
// the same group again gives the same handle; icons go when their instance ends.
HICON WINAPI LoadIcon(HINSTANCE instance, LPCSTR name);
// Instance 0 gives the system's cursors (IDC_ARROW only); otherwise the cursor group `name` of
// the instance's module, like LoadIcon.
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCSTR name);

// ---- System metrics ------------------------------------------------------------------------
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;

// The screen's size, or the width of a window border (1); 0 for any other index.
int WINAPI GetSystemMetrics(int index);

namespace platform {
// The backend the windows are shown by ("sdl2", or "headless": an in-memory screen that nobody
// sees and that gets input only from tests), chosen on first use.
const char* DisplayBackendName();
}  // namespace platform

// ---- Windows -------------------------------------------------------------------------------
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_BORDER = 0x00800000;  // a one-pixel black frame around the client area

// A child (WS_CHILD) lies at (x, y) of its parent's client area and is drawn inside it; any other
// window is top-level, at (x, y) of the screen, and `parent` is only its owner. The window gets
// WM_CREATE before the call returns (lParam 0: a host pointer does not fit it); a result of -1
// destroys it again and gives 0. WS_VISIBLE shows it as ShowWindow(SW_SHOW) would.
HWND WINAPI CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                         HWND parent, HMENU menu, HINSTANCE instance, void FAR* param);
// Hides the window, then sends WM_DESTROY to it and to every window below it, parents before
// their children, and frees them all. A window being destroyed gets no WM_ACTIVATE.
BOOL WINAPI DestroyWindow(HWND window);

BOOL WINAPI IsWindow(HWND window);
// Visible: the window and all its parents have WS_VISIBLE.
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI IsIconic(HWND window);
HWND WINAPI GetParent(HWND window);
// In screen coordinates.
BOOL WINAPI GetWindowRect(HWND window, RECT FAR* rect);
// In client coordinates: left and top are 0.
BOOL WINAPI GetClientRect(HWND window, RECT FAR* rect);

// ---- Showing, placing and activating -------------------------------------------------------
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// Returns whether the window was visible (WS_VISIBLE) before. Showing a top-level window
// activates it unless the command says not to. A minimised window stays visible but is neither
// drawn on the screen nor painted, and neither are its children; a maximised one keeps its size.
// A window that comes onto the screen gets WM_NCPAINT and WM_ERASEBKGND at once and a WM_PAINT
// later. Unknown commands change nothing.
BOOL WINAPI ShowWindow(HWND window, int command);

inline const HWND HWND_TOP = 0;
inline const HWND HWND_BOTTOM = 1;
inline const HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = static_cast<HWND>(-2);

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// Topmost top-level windows always lie above the others. Without SWP_NOACTIVATE a top-level
// window that is on the screen afterwards is activated. Moving or resizing repaints the window
// as showing it does. SWP_NOREDRAW leaves the screen as it is until the next change.
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// The active top-level window, or 0.
HWND WINAPI GetActiveWindow();
// Activates a top-level window that is on the screen; returns the window active before.
HWND WINAPI SetActiveWindow(HWND window);
// The window with the input focus (WM_KILLFOCUS to the old one, WM_SETFOCUS to the new one).
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();

// ---- Painting ------------------------------------------------------------------------------
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;   // the window must erase its background itself (WM_ERASEBKGND gave 0)
    RECT rcPaint;  // the invalid part of the client area
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

// Adds a rectangle of the client area (null: all of it) to what WM_PAINT must draw; erase asks
// for WM_ERASEBKGND first. Window 0 stands for every window. Windows that are not on the screen
// have nothing to paint.
BOOL WINAPI InvalidateRect(HWND window, const RECT FAR* rect, BOOL erase);
// Sends WM_PAINT at once when the window has something to paint.
void WINAPI UpdateWindow(HWND window);
// A context of the client area, clipped to the invalid part and to the window's parents. Sends
// WM_ERASEBKGND first when erasing was asked for. Everything invalid is valid afterwards.
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT FAR* paint);
void WINAPI EndPaint(HWND window, const PAINTSTRUCT FAR* paint);
// GetDC(0) gives a context of the whole screen; GetDC(window) one of the window's client area,
// clipped like BeginPaint's but to all of the client area. ReleaseDC puts what was drawn on the
// screen and gives 1 when the context was released.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);

// Fills a rectangle with a brush; 1 on success.
int WINAPI FillRect(HDC dc, const RECT FAR* rect, HBRUSH brush);

// What a window procedure gives to the platform for messages it does not handle itself:
// WM_ERASEBKGND fills the client area with the class brush (1, or 0 without one), WM_NCPAINT
// draws the WS_BORDER frame, WM_PAINT validates, WM_CLOSE (the host's close, as input) destroys
// the window, WM_ACTIVATE gives the activated window the focus, WM_MOUSEACTIVATE gives
// MA_ACTIVATE; everything else gives 0.
LRESULT WINAPI DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- The message queue ---------------------------------------------------------------------
// The queue is searched in this order: posted messages, input, the quit message, WM_PAINT for a
// window with something to paint. With nothing there GetMessage waits for input. A filter
// (window, lowest and highest message number; 0 for none) skips what does not match, the quit
// message aside. Returns FALSE for WM_QUIT.
BOOL WINAPI GetMessage(MSG FAR* message, HWND window, UINT first, UINT last);
// There is no keyboard, so nothing is ever translated: FALSE.
BOOL WINAPI TranslateMessage(const MSG FAR* message);
// Calls the window procedure of the message's window; 0 for a message without a live window.
LRESULT WINAPI DispatchMessage(const MSG FAR* message);
// Window 0 posts to the queue itself (DispatchMessage then has no window to call).
BOOL WINAPI PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once; 0 for an unknown window.
LRESULT WINAPI SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// GetMessage gives WM_QUIT with `exitCode` once the posted messages and the input are taken.
void WINAPI PostQuitMessage(int exitCode);
