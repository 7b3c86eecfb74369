// What a conversion from BMP to BMP carries from its input's header: a V4 or V5 header's fields
// past the first 40 bytes (masks, colour space, gamma, intent), the resolution, and the bytes of
// an embedded or linked colour profile, kept as they are, not applied.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "handles.h"

namespace dibtool {

class OutputFile;

struct CarriedHeader {
    std::vector<BYTE> header;   // the input's whole header when it is longer than 40 bytes
    std::vector<BYTE> profile;  // the profile a V5 header names (its data, or a linked file's name)
    LONG x_pels_per_meter = 0;
    LONG y_pels_per_meter = 0;
};

// The header of `dib`, read from `file`; the profile's bytes are read from the file. A profile
// that a stream holds, or that lies past the file's end, is not carried, with a note.
CarriedHeader CarriedHeaderOf(PackedDib dib, const std::string& file);

// The output block with the input's header kind: its fields past 40 bytes in place of the
// output's own, and its resolution. The output's masks are kept when `keepMasks`; else (BI_RGB
// and run-length output) the masks are 0. Throws
// InputError naming `name` when memory runs out.
OwnedDib WithCarriedHeader(OwnedDib output, const CarriedHeader& carried, bool keepMasks, const std::string& name);

// Writes the block as a BMP file, the carried profile behind its bits and the header's profile
// offset pointing at it.
void WriteBmpCarrying(PackedDib dib, const CarriedHeader& carried, const std::string& outputFile);
// The file header DibToFile writes before a BI_RGB block whose header and colour table take
// `headerBytes`, and the bits behind them.
BITMAPFILEHEADER FileHeaderFor(const BITMAPINFOHEADER& header, DWORD headerBytes);

// As above, for a block of a BI_RGB header and its colour table alone: `bits` writes the header's
// biSizeImage bytes of bits behind them, so that no block holds the whole picture.
void WriteBmpCarrying(PackedDib headers, const CarriedHeader& carried, const std::string& outputFile,
                      const std::function<void(OutputFile&)>& bits);

}  // namespace dibtool
