// The start-up presentation: its entry points, window procedures and per-instance state.
#pragma once

#include <bit>
#include <cstdint>

#include "dib/dib.h"
#include "platform/platform.h"
#include "program_module.h"

// Width of the picture window per unit of its height. The exact bit pattern matters: it lies
// just below 127/350, so that a picture height of 350 gives a width of 126, not 127.
inline constexpr double PICTURE_ASPECT = std::bit_cast<double>(std::uint64_t{0x3FD7390D2A65697A});
static_assert(PICTURE_ASPECT == 0.3628571428322612);

// The source rectangle of every paint: the picture's own size, whatever the bitmap holds.
inline constexpr std::int16_t PICTURE_SOURCE_WIDTH = 192;
inline constexpr std::int16_t PICTURE_SOURCE_HEIGHT = 560;

inline constexpr COLORREF PICTURE_BACKGROUND = 0x00FFA86C;  // red 108, green 168, blue 255

inline constexpr LPCSTR PICTURE_CLASS = "ORXClass";
inline constexpr LPCSTR BACKDROP_CLASS = "ORXBack";
inline constexpr LPCSTR BACKDROP_TITLE = "ORX 5721 Runtime-Modul V 1.0";
inline constexpr LPCSTR ICON_NAME = "APPIcon";

inline constexpr DWORD BACKDROP_STYLE = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The low word's 0x0020 is class-specific and read by no window procedure here.
inline constexpr DWORD PICTURE_STYLE = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER | 0x0020;
inline constexpr UINT PICTURE_CLASS_STYLE = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
inline constexpr UINT BACKDROP_CLASS_STYLE = CS_BYTEALIGNWINDOW | CS_HREDRAW | CS_VREDRAW;

// Per-instance presentation state, all 0 at start and set in a fixed order before any window
// procedure reads it.
extern HINSTANCE hInst;
extern HBRUSH hbrPicture;
extern PackedDib hDibPicture;
extern HBITMAP hbmPicture;
extern std::int16_t cyPicture;
extern std::int16_t cxPicture;
extern HWND hwndPicture;

std::int16_t PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, std::int16_t nCmdShow);
std::int16_t ShowStartupScreen(HINSTANCE hInstance, std::int16_t nCmdShow);
void PlayStartupSound();
std::int16_t RegisterWindowClasses(HINSTANCE hInstance);

LRESULT CALLBACK EXPORT WINDOWPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EXPORT BGWINDOWPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
