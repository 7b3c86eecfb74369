// Writers of decoded pixels as binary PPM (P6) and PAM (P7) files.
#include "pixel_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tool_error.h"

namespace dibtool {
namespace {

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

void SwapToRgb(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict rgb, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels * 3; i += 3) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
}

// The header, then the rows top row first in red, green, blue order.
void WriteWithHeader(const std::string& file, const std::string& header, HBITMAP bitmap, const std::string& source,
                     int width) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "wb"));
    if (!stream) throw InputError(file, std::string("cannot create the file: ") + std::strerror(errno));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    bool written = std::fwrite(header.data(), 1, header.size(), stream.get()) == header.size();
    written = written && ReadRowsTopDown(bitmap, source, [&](const std::uint8_t* bgr) {
                  SwapToRgb(bgr, rgb.data(), static_cast<std::size_t>(width));
                  return std::fwrite(rgb.data(), 1, rgb.size(), stream.get()) == rgb.size();
              });
    const int error = errno;
    if (std::fclose(stream.release()) != 0 || !written) {
        throw InputError(file, std::string("cannot write the file: ") + std::strerror(written ? errno : error));
    }
}

}  // namespace

void WritePpm(const std::string& file, HBITMAP bitmap, const std::string& source) {
    const PixelSize size = SizeOf(bitmap, source);
    WriteWithHeader(file, "P6\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n255\n",
                    bitmap, source, size.width);
}

void WritePam(const std::string& file, HBITMAP bitmap, const std::string& source) {
    const PixelSize size = SizeOf(bitmap, source);
    WriteWithHeader(file,
                    "P7\nWIDTH " + std::to_string(size.width) + "\nHEIGHT " + std::to_string(size.height) +
                        "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                    bitmap, source, size.width);
}

}  // namespace dibtool
