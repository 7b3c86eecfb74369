// Bounded copies out of a DIB memory image.
#include "byte_source.h"

// Bounds-checks every copy: a read is a peek that then advances the offset, and a peek copies only
// what SourceHas admits.
BOOL SourceHas(const ByteSource FAR* source, DWORD count) {
    const std::size_t length = source->bytes.size();
    // Subtracting after the first test avoids the wrap that position + count could suffer.
    return source->position <= length && count <= length - source->position ? TRUE : FALSE;
}

BOOL SourcePeek(const ByteSource FAR* source, void FAR* destination, DWORD count) {
    if (!SourceHas(source, count)) return FALSE;
    hmemcpy(destination, source->bytes.subspan(source->position, count).data(), static_cast<LONG>(count));
    return TRUE;
}

BOOL SourceRead(ByteSource FAR* source, void FAR* destination, DWORD count) {
    if (!SourcePeek(source, destination, count)) return FALSE;
    source->position += count;
    return TRUE;
}
