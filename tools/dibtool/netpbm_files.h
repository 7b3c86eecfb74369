// Netpbm input: PBM, PGM and PPM (plain P1-P3 and raw P4-P6) and PAM (P7) files read into a DIB.
#pragma once

#include <cstddef>
#include <string>

#include "dib_io.h"
#include "input_file.h"

namespace dibtool {

// The bytes IsNetpbm looks at.
inline constexpr std::size_t kNetpbmSignatureBytes = 3;
// "P1" to "P7" and a whitespace byte: the start of a netpbm header.
bool IsNetpbm(const Bytes& bytes);

// What a netpbm header says, P1 to P6 described as PAM describes them.
struct NetpbmHeader {
    char format = 0;  // '1' to '7', the digit after the 'P'
    unsigned width = 0;
    unsigned height = 0;
    unsigned depth = 0;         // samples a pixel: 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    unsigned maxval = 0;        // the largest sample, 1 to 65535
    std::string tuple_type;     // PAM's TUPLTYPE, or the one a P1 to P6 file stands for
    std::size_t raster_at = 0;  // where the pixels start in the file

    bool Plain() const { return format >= '1' && format <= '3'; }
    bool Bitmap() const { return format == '1' || format == '4'; }  // PBM: 1 is black
    bool Colour() const { return depth >= 3; }
    bool Alpha() const { return depth == 2 || depth == 4; }
    // "PBM", "PGM", "PPM" or "PAM", as messages name the file.
    const char* FormatName() const;
};

// Reads and checks the header from the input's start. Throws InputError naming `name` for a
// damaged header, a size a DIB cannot hold or, unless `lenient`, a raw file too short for its
// pixels.
NetpbmHeader ReadNetpbmHeader(Input& input, const std::string& name, bool lenient);

// A netpbm file as a DIB: bitmaps and grey images of up to 256 levels keep their levels as a grey
// colour table at 1, 4 or 8 bits (a PBM's 1 is black), deeper grey is scaled to 256 levels, and
// colour is 24-bit with each sample scaled from the file's maxval to 255; a PAM with alpha is a
// 32-bit DIB with a V5 header and the alpha mask, as PNG input with alpha is. A sample past the maxval is refused. A
// file cut short is refused unless `lenient`: then the pixels missing are zero, with a note. A stream is read no
// further than its pixels, and refused when it goes on for more than 1 MiB behind them.
OwnedDib DibFromNetpbm(Input& input, const std::string& name, bool lenient);

}  // namespace dibtool
