// dibtool convert: a DIB file to a BMP file at a chosen depth and compression, or to PPM or PAM
// pixels.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "commands.h"
#include "dib_io.h"
#include "options.h"
#include "pixel_files.h"
#include "tool_error.h"

namespace dibtool {
namespace {

enum class OutputKind { Bmp, Ppm, Pam };

struct ConvertRequest {
    std::string input;
    std::string output;
    OutputKind kind = OutputKind::Bmp;
    unsigned bits = 0;  // 0: the depth of the input
    bool rle = false;
    bool palette_indices = false;
};

OutputKind KindOf(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "bmp") return OutputKind::Bmp;
    if (extension == "ppm") return OutputKind::Ppm;
    if (extension == "pam") return OutputKind::Pam;
    throw UsageError("convert: " + file + ": the output name must end in .bmp, .ppm or .pam");
}

ConvertRequest ParseConvert(const Arguments& arguments) {
    ConvertRequest request;
    Arguments files;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--bits") {
            request.bits = ParseBitCount("--bits", ValueOf(arguments, i));
        } else if (argument == "--rle") {
            request.rle = true;
        } else if (argument == "--palette-indices") {
            request.palette_indices = true;
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError("convert: unknown option " + argument);
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2) throw UsageError("convert: give one input and one output file");
    request.input = files[0];
    request.output = files[1];
    request.kind = KindOf(request.output);
    if (request.kind != OutputKind::Bmp && (request.bits != 0 || request.rle || request.palette_indices)) {
        throw UsageError("convert: --bits, --rle and --palette-indices apply to .bmp output only");
    }
    return request;
}

DWORD CompressionFor(const ConvertRequest& request, unsigned bits) {
    if (!request.rle) return BI_RGB;
    if (bits == 8) return BI_RLE8;
    if (bits == 4) return BI_RLE4;
    throw UsageError("convert: --rle needs 4 or 8 bits (BI_RLE4, BI_RLE8), not " + std::to_string(bits));
}

// The palette the capture maps colours through: the input's own colours when the new depth holds
// them all; otherwise 0, the default palette (black and white at 1 bit, the 16 standard colours
// at 4 bits), rather than the first entries of a longer table.
HPALETTE CapturePalette(HPALETTE inputPalette, unsigned bits) {
    if (inputPalette == 0) return 0;
    const UINT entries = GetPaletteEntries(inputPalette, 0, 0, nullptr);
    return bits <= 8 && entries <= (1u << bits) ? inputPalette : HPALETTE{0};
}

// A capture with DIB_PAL_COLORS leaves palette indices 0, 1, ... in the colour table; a BMP file
// needs colours there, so each index is replaced by the palette entry it stands for.
void ColoursFromPalette(PackedDib dib, HPALETTE palette) {
    BlockLock lock(dib);
    BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) return;
    const UINT colours = static_cast<UINT>(header->biClrUsed);
    std::vector<PALETTEENTRY> entries(colours, PALETTEENTRY{0, 0, 0, 0});
    GetPaletteEntries(palette, 0, colours, entries.data());
    auto* table = reinterpret_cast<BYTE*>(header) + header->biSize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RGBQUAD quad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        std::memcpy(table + 4 * i, &quad, sizeof quad);
    }
}

void ConvertToBmp(const ConvertRequest& request) {
    OwnedDib input = LoadDib(request.input);
    const BITMAPINFOHEADER header = HeaderOf(input.Get());
    const unsigned bits = request.bits != 0 ? request.bits : header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        throw InputError(request.input, "has " + std::to_string(bits) + " bits per pixel; give --bits 1, 4, 8 or 24");
    }
    const DWORD compression = CompressionFor(request, bits);
    if (const std::string tooLarge = BitsOutOfRange(header.biWidth, header.biHeight, bits); !tooLarge.empty()) {
        throw InputError(request.output, tooLarge);
    }
    const OwnedPalette inputPalette = PaletteOf(input.Get());
    if (request.palette_indices && !inputPalette) {
        throw InputError(request.input, "has no colour table to take palette indices from");
    }
    const OwnedBitmap bitmap = DecodeToBitmap(input.Get(), request.input);
    input.Reset();

    const UINT usage = request.palette_indices ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    const HPALETTE palette = request.palette_indices ? inputPalette.Get() : CapturePalette(inputPalette.Get(), bits);
    const OwnedDib output(BitmapToDib(bitmap.Get(), static_cast<UINT>(bits), compression, palette, usage));
    if (!output || HeaderOf(output.Get()).biSizeImage == 0) {
        throw InputError(request.output, "the pixels could not be captured at " + std::to_string(bits) + " bits");
    }
    if (request.palette_indices) ColoursFromPalette(output.Get(), inputPalette.Get());
    if (!DibToFile(request.output.c_str(), output.Get())) throw InputError(request.output, "cannot write the file");
}

void ConvertToPixels(const ConvertRequest& request) {
    OwnedBitmap bitmap;
    {
        const OwnedDib input = LoadDib(request.input);
        bitmap = DecodeToBitmap(input.Get(), request.input);
    }
    if (request.kind == OutputKind::Ppm) {
        WritePpm(request.output, bitmap.Get(), request.input);
    } else {
        WritePam(request.output, bitmap.Get(), request.input);
    }
}

}  // namespace

int RunConvert(const Arguments& arguments) {
    const ConvertRequest request = ParseConvert(arguments);
    if (request.kind == OutputKind::Bmp) {
        ConvertToBmp(request);
    } else {
        ConvertToPixels(request);
    }
    return kExitSuccess;
}

}  // namespace dibtool
