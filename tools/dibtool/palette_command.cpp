// dibtool palette: the colour table of a DIB file as DibMakePalette makes it, one entry a line.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "dib_io.h"
#include "options.h"
#include "tool_error.h"

namespace dibtool {

// Loads the one picture named, has a palette made from its colour table and prints each entry's
// index, its red, green and blue in decimal, and the same colour in hex. Failures throw before the
// first line is printed.
int RunPalette(const Arguments& arguments) {
    constexpr int kLenientKey = 'l';
    constexpr OptionSpec kOptions[] = {{"lenient", kLenientKey, false}};
    bool lenient = false;
    // The handler can ignore the key: ParseOptions keeps -h and -q to itself, so only lenient
    // arrives.
    const Arguments files =
        ParseOptions("palette", arguments, kOptions, [&](int, const std::string&) { lenient = true; });
    if (files.size() != 1) throw UsageError("palette: give one file");
    const std::string& file = files[0];
    const OwnedDib dib = LoadPicture(file, lenient);
    const OwnedPalette palette = PaletteOf(dib.Handle());
    if (!palette) throw InputError(InputName(file), "has no colour table");
    // Asked without a buffer, GetPaletteEntries returns the number of entries.
    const UINT count = GetPaletteEntries(palette.Handle(), 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    GetPaletteEntries(palette.Handle(), 0, count, entries.data());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PALETTEENTRY& e = entries[i];
        std::printf("%3zu %3u %3u %3u #%02x%02x%02x\n", i, e.peRed, e.peGreen, e.peBlue, e.peRed, e.peGreen, e.peBlue);
    }
    return kExitSuccess;
}

}  // namespace dibtool
