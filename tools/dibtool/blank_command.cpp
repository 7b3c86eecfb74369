// dibtool blank: a new DIB of a given depth and size, written to a BMP file.
#include <cstring>

#include "commands.h"
#include "dib_io.h"
#include "handles.h"
#include "options.h"
#include "output_file.h"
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
    constexpr int kBitsKey = 'b';
    constexpr int kSizeKey = 's';
    constexpr OptionSpec kOptions[] = {{"bits", kBitsKey, true}, {"size", kSizeKey, true}};
    unsigned bits = 0;
    Size size;
    const Arguments files = ParseOptions("blank", arguments, kOptions, [&](int key, const std::string& value) {
        if (key == kBitsKey) bits = ParseBitCount("--bits", value);
        if (key == kSizeKey) size = ParseSize("--size", value);
    });
    if (files.empty()) throw UsageError("blank: no output file given");
    if (files.size() > 1) throw UsageError("blank: give one output file");
    const std::string& output = files[0];
    if (bits == 0) throw UsageError("blank: --bits is required");
    if (size.width == 0) throw UsageError("blank: --size is required");
    if (const std::string tooLarge = BitsOutOfRange(size.width, size.height, bits); !tooLarge.empty()) {
        throw UsageError("blank: " + tooLarge);
    }

    const OwnedDib dib(DibCreateBlank(static_cast<UINT>(bits), static_cast<std::int16_t>(size.width),
                                      static_cast<std::int16_t>(size.height)));
    if (!dib) throw InputError(output, "not enough memory for the bitmap");
    ClearBits(dib.Handle(), size, bits);
    OutputFile file(output);
    file.WriteDib(dib.Handle());
    file.Commit();
    return kExitSuccess;
}

}  // namespace dibtool
