// dibtool blank: a new DIB of a given depth and size, written to a BMP file.
#include <cstring>

#include "commands.h"
#include "dib_io.h"
#include "handles.h"
#include "options.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// The bits of a blank DIB are left as allocated; a file should not depend on that, so they are
// cleared to colour 0 (black) here.
void ClearBits(PackedDib dib, const Size& size, unsigned bits) {
    BlockLock lock(dib);
    BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) return;
    const DWORD stride = (static_cast<DWORD>(size.width) * bits + 31) / 32 * 4;
    const DWORD offset = header->biSize + 4u * header->biClrUsed;
    std::memset(static_cast<BYTE*>(lock.Address()) + offset, 0, std::size_t{stride} * static_cast<DWORD>(size.height));
}

}  // namespace

int RunBlank(const Arguments& arguments) {
    std::string output;
    unsigned bits = 0;
    Size size;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--bits") {
            bits = ParseBitCount("--bits", ValueOf(arguments, i));
        } else if (argument == "--size") {
            size = ParseSize("--size", ValueOf(arguments, i));
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError("blank: unknown option " + argument);
        } else if (output.empty()) {
            output = argument;
        } else {
            throw UsageError("blank: give one output file");
        }
    }
    if (output.empty()) throw UsageError("blank: no output file given");
    if (bits == 0) throw UsageError("blank: --bits is required");
    if (size.width == 0) throw UsageError("blank: --size is required");
    if (const std::string tooLarge = BitsOutOfRange(size.width, size.height, bits); !tooLarge.empty()) {
        throw UsageError("blank: " + tooLarge);
    }

    const OwnedDib dib(DibCreateBlank(static_cast<UINT>(bits), static_cast<std::int16_t>(size.width),
                                      static_cast<std::int16_t>(size.height)));
    if (!dib) throw InputError(output, "not enough memory for the bitmap");
    ClearBits(dib.Get(), size, bits);
    if (!DibToFile(output.c_str(), dib.Get())) throw InputError(output, "cannot write the file");
    return kExitSuccess;
}

}  // namespace dibtool
