// Fuzz target: an input as dibtool reads it that is no BMP file: the netpbm reader, strictly and
// leniently, and the DIB it gives through DibToBitmap; the whole-file reader of RGB PNG files,
// into rows that are thrown away; and info's description of a netpbm or PNG file's headers.
#include <span>
#include <vector>

#include "dib_io.h"
#include "file_description.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "netpbm_files.h"
#include "png_files.h"
#include "png_rgb_reader.h"
#include "tool_error.h"

namespace {

void ReadAsNetpbm(const char* path, bool lenient) {
    dibtool::Input input(path, dibtool::kHeadBytes);
    const dibtool::OwnedDib dib = dibtool::DibFromNetpbm(input, "input", lenient);
    fuzz::DiscardBitmap(DibToBitmap(dib.Handle(), 0, DIB_RGB_COLORS));
}

// Takes every row of the picture into one row's room, as a band writer would take them.
class DiscardedRows final : public dibtool::PngRowSink {
public:
    bool Take(const BITMAPINFOHEADER& header) noexcept override {
        const auto rowBytes = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
        row_.assign(rowBytes, 0);
        height_ = static_cast<std::uint32_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
        return true;
    }
    BYTE* Row(std::uint32_t y) noexcept override { return y < height_ ? row_.data() : nullptr; }
    bool Written(std::uint32_t y) noexcept override { return y < height_; }
    bool Failed() const noexcept override { return false; }
    void ThrowFailure() override {}

private:
    std::vector<BYTE> row_;
    std::uint32_t height_ = 0;
};

void ReadAsRgbPng(const char* path) {
    dibtool::Input input(path, dibtool::kHeadBytes);
    DiscardedRows rows;
    dibtool::ReadRgbPng(input, rows);
}

void Describe(const char* path, bool png, bool lenient) {
    dibtool::Input input(path, dibtool::kHeadBytes);
    if (png) {
        dibtool::DescribePng(input, path, lenient);
    } else {
        dibtool::DescribeNetpbm(input, path, lenient);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::LeakCheck leaks;
    const dibtool::Bytes head(data, data + std::min<std::size_t>(size, dibtool::kPngSignatureBytes));
    const bool png = dibtool::IsPng(head);
    if (!png && !dibtool::IsNetpbm(head)) return 0;
    const fuzz::MemoryFile file(std::span<const std::uint8_t>(data, size));
    if (png) {
        try {
            ReadAsRgbPng(file.Path());
        } catch (const dibtool::ToolError&) {}
    }
    for (const bool lenient : {false, true}) {
        try {
            if (!png) ReadAsNetpbm(file.Path(), lenient);
        } catch (const dibtool::ToolError&) {
            // A refusal with a message is a result like any other.
        }
        try {
            Describe(file.Path(), png, lenient);
        } catch (const dibtool::ToolError&) {}
    }
    return 0;
}
