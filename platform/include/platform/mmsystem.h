// MMSYSTEM services of the platform: playing a sound held in memory.
#pragma once

#include "platform/types.h"

inline constexpr UINT SND_SYNC = 0x0000;       // return once the sound has been heard to its end
inline constexpr UINT SND_ASYNC = 0x0001;      // return as soon as it starts
inline constexpr UINT SND_NODEFAULT = 0x0002;  // play no default sound when this one cannot play
inline constexpr UINT SND_MEMORY = 0x0004;     // the argument points to a RIFF WAVE image in memory
inline constexpr UINT SND_LOOP = 0x0008;       // with SND_ASYNC: repeat until stopped
inline constexpr UINT SND_NOSTOP = 0x0010;     // fail instead of stopping a sound that plays

// Plays a RIFF WAVE image (PCM, 8 or 16 bits, mono or stereo, any rate) given with SND_MEMORY;
// an asynchronous sound plays from the caller's memory, which must stay there until it ends.
// A null pointer stops what plays and gives TRUE. FALSE, at once, for a sound file's name (only
// images in memory play), an image that does not parse, no audio device or a busy one, and with
// SND_NOSTOP while a sound plays. A sound that cannot play is not replaced by a default one.
// SND_LOOP applies only together with SND_ASYNC; a synchronous sound plays once.
BOOL WINAPI sndPlaySound(LPCSTR sound, UINT flags);
