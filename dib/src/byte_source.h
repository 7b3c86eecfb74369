// A bounded view of a DIB memory image: the bytes, their length and the running offset.
#pragma once

#include <span>

#include "platform/platform.h"

struct ByteSource {
    std::span<const BYTE> bytes;
    DWORD position = 0;  // the next byte to be read
};

// True when count bytes remain at the running offset.
BOOL SourceHas(const ByteSource FAR* source, DWORD count);
// Copies count bytes from the running offset and moves past them; FALSE, with nothing copied
// and the offset unchanged, when fewer remain.
BOOL SourceRead(ByteSource FAR* source, void FAR* destination, DWORD count);
// As SourceRead, without moving the offset.
BOOL SourcePeek(const ByteSource FAR* source, void FAR* destination, DWORD count);
