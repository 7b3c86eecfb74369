// Small helpers over the blocks that the DIB operations lock, grow and fill.
#pragma once

#include "dib/dib.h"

// Copies the 40-byte header at the start of a block through a lock given up again; FALSE when
// the block cannot be locked.
BOOL DibCopyBlockHeader(PackedDib dib, BITMAPINFOHEADER FAR* header);

// True when a locked block of blockBytes bytes holds everything its header describes: a header
// within the module's limits, the colour table of the colour count, and behind the bits offset
// the whole image for uncompressed bits or biSizeImage bytes of run-length bits. The platform's
// DIB functions read the table and the bits by the header alone, so a block that fails this is
// never handed to them.
BOOL DibBlockIsComplete(const BITMAPINFOHEADER FAR* header, DWORD blockBytes);
