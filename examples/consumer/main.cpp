// Creates a blank DIB, writes it to the file named on the command line, reads it back and checks
// that the header came back as written.
#include <cstdio>
#include <cstring>

#include "dib/dib.h"

namespace {

bool HeaderOf(PackedDib dib, BITMAPINFOHEADER& header) {
    const void* block = GlobalLock(dib);
    if (block == nullptr) return false;
    std::memcpy(&header, block, sizeof header);
    GlobalUnlock(dib);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer FILE.bmp\n");
        return 2;
    }
    const PackedDib blank = DibCreateBlank(8, 32, 16);
    if (blank == 0 || !DibToFile(argv[1], blank)) {
        std::fprintf(stderr, "consumer: cannot write a blank DIB: %s\n", DibGetLastErrorText());
        return 1;
    }
    GlobalFree(blank);

    const PackedDib read = DibFromFile(argv[1]);
    BITMAPINFOHEADER header{};
    const bool ok = read != 0 && HeaderOf(read, header) && header.biWidth == 32 && header.biHeight == 16 &&
                    header.biBitCount == 8 && header.biClrUsed == 256;
    if (read != 0) GlobalFree(read);
    if (!ok) {
        std::fprintf(stderr, "consumer: %s: the DIB read back differs from the one written\n", argv[1]);
        return 1;
    }
    std::printf("consumer: wrote and read back a 32 x 16 8-bit DIB\n");
    return 0;
}
