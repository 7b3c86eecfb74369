// Small helpers over the blocks that the DIB operations lock, grow and fill.
#pragma once

#include "dib/dib.h"

// Copies the 40-byte header at the start of a block through a lock given up again; FALSE when
// the block cannot be locked.
BOOL DibCopyBlockHeader(PackedDib dib, BITMAPINFOHEADER FAR* header);
