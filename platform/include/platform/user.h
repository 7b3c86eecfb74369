// USER services of the platform.
#pragma once

#include "platform/types.h"

// ---- Beeps ---------------------------------------------------------------------------------
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;

// Plays a short tone (the same one for every type), mixed over a sound that plays without
// stopping it, or alone; returns at once.
void WINAPI MessageBeep(UINT type);
