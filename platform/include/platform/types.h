// Basic types of the 16-bit platform: integer widths, handles and pointer conventions.
#pragma once

#include <cstdint>

// Calling-convention and pointer-size decorations of 16-bit code carry no meaning here.
#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define EXPORT

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint16_t;  // the platform's unsigned int is 16 bits wide
using BOOL = std::int16_t;   // a 16-bit truth value

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;

using WPARAM = UINT;
using LPARAM = LONG;
using LRESULT = LONG;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Every handle is a 16-bit value; 0 means none.
using HANDLE = std::uint16_t;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HRSRC = HANDLE;
using HWND = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBITMAP = HANDLE;
using HPALETTE = HANDLE;
using HBRUSH = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;

// File handles are small signed numbers; HFILE_ERROR (-1) is the failure value.
using HFILE = std::int16_t;
inline constexpr HFILE HFILE_ERROR = -1;

constexpr WORD LOWORD(DWORD value) { return static_cast<WORD>(value & 0xFFFFu); }
constexpr WORD HIWORD(DWORD value) { return static_cast<WORD>(value >> 16); }
constexpr BYTE LOBYTE(WORD value) { return static_cast<BYTE>(value & 0xFFu); }
constexpr BYTE HIBYTE(WORD value) { return static_cast<BYTE>(value >> 8); }
constexpr DWORD MAKELONG(WORD low, WORD high) { return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16); }

// A far pointer whose selector (everything above the low 16 bits) is 0 is no real address:
// it carries a 16-bit number instead, as integer resource names and file-handle arguments do.
inline WORD SELECTOROF(const void* pointer) {
    const auto value = reinterpret_cast<std::uintptr_t>(pointer);
    return (value >> 16) != 0 ? static_cast<WORD>((value >> 16) | 1u) : WORD{0};
}
inline WORD OFFSETOF(const void* pointer) {
    return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(pointer) & 0xFFFFu);
}
inline LPCSTR MAKEINTRESOURCE(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return SELECTOROF(name) == 0; }
