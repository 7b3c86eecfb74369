// Indexed rows as 24-bit pixels for an output, each row's colours looked up from its indices as it
// goes out: no colours of the whole picture.
#pragma once

#include "pixel_files.h"
#include "png_files.h"

namespace dibtool {

// The rows of `picture` (which must outlive the reader) as blue, green, red bytes, top row first.
RowReader ColourRowsOf(const IndexedRows& picture);

}  // namespace dibtool
