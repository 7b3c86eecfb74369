// dibtool convert: a BMP or PNG file to a BMP file at a chosen depth and compression, or to
// PNG, PPM or PAM pixels; one file, or many into a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "alpha.h"
#include "bmp_band_writer.h"
#include "captured_values.h"
#include "carried_header.h"
#include "commands.h"
#include "console.h"
#include "dib_io.h"
#include "dib_values.h"
#include "indexed_dib.h"
#include "notes.h"
#include "options.h"
#include "output_file.h"
#include "pixel_files.h"
#include "png_files.h"
#include "png_rgb_reader.h"
#include "reduce_colours.h"
#include "stored_rows.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Parses the arguments into one ConvertRequest, then takes each input through load, decode and
// write. KindOfOutput settles an output's format, and ConvertOne uses it to choose between
// ConvertToBmp, which captures the decoded bitmap again at the wanted depth, and ConvertToPixels,
// which hands it to a PPM, PAM or PNG writer. Both create the output file after decoding has
// succeeded and call Commit last, so a bad input throws before the output is touched. A single
// conversion lets errors through; a batch reports them and goes on, except for usage errors, which
// end it.
enum class OutputKind { Bmp, Ppm, Pam, Png };

// Inputs this many or more show a progress line, when standard error is a terminal.
constexpr std::size_t kLongBatch = 10;

struct ConvertRequest {
    Arguments inputs;
    std::string output;     // one input: the output file, "-" for standard output
    std::string directory;  // -o: the directory each input's output goes into
    std::optional<OutputKind> to;
    unsigned bits = 0;  // 0: the depth of the input
    bool rle = false;
    bool palette_indices = false;
    bool dither = false;
    bool lenient = false;
    int png_level = kDefaultPngLevel;
    bool png_level_given = false;
    std::optional<Rgb> background;  // composite alpha over it rather than keep or drop it
};

constexpr int kToKey = 't';
constexpr int kDirectoryKey = 'o';
constexpr int kBitsKey = 'b';
constexpr int kRleKey = 'r';
constexpr int kIndicesKey = 'p';
constexpr int kLenientKey = 'l';
constexpr int kDitherKey = 'd';
constexpr int kPngLevelKey = 0x100;
constexpr int kBackgroundKey = 0x101;
constexpr OptionSpec kOptions[] = {
    {"to", kToKey, true},          {"output-directory", kDirectoryKey, true}, {"bits", kBitsKey, true},
    {"rle", kRleKey, false},       {"palette-indices", kIndicesKey, false},   {"lenient", kLenientKey, false},
    {"dither", kDitherKey, false}, {"png-level", kPngLevelKey, true},         {"background", kBackgroundKey, true},
};

// The depths a BMP is written at.
unsigned ParseBmpBits(const std::string& value) {
    if (value == "16") return 16;
    if (value == "32") return 32;
    if (value == "1" || value == "4" || value == "8" || value == "24") return ParseBitCount("--bits", value);
    throw UsageError("--bits takes 1, 4, 8, 16, 24 or 32, not '" + value + "'");
}

// Takes its argument by value because it lowers the letters in place, so "BMP" and "Png" match
// too. The lambda's unsigned char matters: tolower is undefined for the negative values a plain
// char can hold.
std::optional<OutputKind> KindNamed(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "bmp") return OutputKind::Bmp;
    if (name == "ppm") return OutputKind::Ppm;
    if (name == "pam") return OutputKind::Pam;
    if (name == "png") return OutputKind::Png;
    return std::nullopt;
}

// These strings must stay names that KindNamed accepts: OutputInDirectory appends one to a file
// name, and KindOfOutput then reads the kind back from it.
const char* ExtensionOf(OutputKind kind) {
    switch (kind) {
        case OutputKind::Bmp: return "bmp";
        case OutputKind::Ppm: return "ppm";
        case OutputKind::Pam: return "pam";
        case OutputKind::Png: return "png";
    }
    return "bmp";
}

// The format a name's extension gives, if any.
std::optional<OutputKind> KindOfName(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    // A dot before the last slash belongs to a directory: "shots.v2/out" has its dot at 5 and its
    // slash at 8, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return KindNamed(file.substr(dot + 1));
}

// The output's format: its name's extension, else --to; the two must agree when both are given.
OutputKind KindOfOutput(const ConvertRequest& request, const std::string& output) {
    const std::optional<OutputKind> named = KindOfName(output);
    if (named && request.to && *named != *request.to) {
        throw UsageError("convert: " + output + " ends in ." + ExtensionOf(*named) + " but --to asks for " +
                         ExtensionOf(*request.to));
    }
    // An extension KindNamed does not know counts as none, so "out.dat" with --to ppm gives PPM.
    // The name "-" has no dot and therefore needs --to.
    if (named) return *named;
    if (request.to) return *request.to;
    throw UsageError("convert: " + output + ": name the format with an extension (.bmp, .png, .ppm, .pam) or --to");
}

int ParseLevel(const std::string& value) {
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') return value[0] - '0';
    throw UsageError("convert: --png-level takes 0 to 9, not '" + value + "'");
}

Rgb ParseBackground(const std::string& value) {
    const std::optional<Rgb> colour = ParseColour(value);
    if (!colour) throw UsageError(BackgroundRefusal("convert", value));
    return *colour;
}

ConvertRequest ParseConvert(const Arguments& arguments) {
    ConvertRequest request;
    const Arguments files = ParseOptions("convert", arguments, kOptions, [&](int key, const std::string& value) {
        switch (key) {
            case kToKey:
                request.to = KindNamed(value);
                if (!request.to) throw UsageError("convert: --to takes bmp, png, ppm or pam, not '" + value + "'");
                break;
            case kDirectoryKey: request.directory = value; break;
            case kBitsKey: request.bits = ParseBmpBits(value); break;
            case kPngLevelKey:
                request.png_level = ParseLevel(value);
                request.png_level_given = true;
                break;
            case kBackgroundKey: request.background = ParseBackground(value); break;
            case kRleKey: request.rle = true; break;
            case kIndicesKey: request.palette_indices = true; break;
            case kLenientKey: request.lenient = true; break;
            case kDitherKey: request.dither = true; break;
            default: break;
        }
    });
    if (!request.directory.empty()) {
        if (files.empty()) throw UsageError("convert: -o DIR needs the input files");
        if (std::any_of(files.begin(), files.end(), IsStandardStream)) {
            throw UsageError("convert: -o DIR converts named files, not standard input");
        }
        request.inputs = files;
        if (!request.to) request.to = OutputKind::Bmp;
    } else {
        if (files.size() != 2)
            throw UsageError("convert: give one input and one output file, or -o DIR and the inputs");
        request.inputs = {files[0]};
        request.output = files[1];
        KindOfOutput(request, request.output);
    }
    const OutputKind kind = request.directory.empty() ? KindOfOutput(request, request.output) : *request.to;
    const bool bmp = kind == OutputKind::Bmp;
    if (request.png_level_given && kind != OutputKind::Png) {
        throw UsageError("convert: --png-level applies to .png output only");
    }
    if (request.bits >= 16 && request.bits != 24 && (request.rle || request.palette_indices || request.dither)) {
        throw UsageError("convert: --rle, --palette-indices and --dither need 8 bits or fewer, not --bits " +
                         std::to_string(request.bits));
    }
    if (!bmp && (request.bits != 0 || request.rle || request.palette_indices || request.dither)) {
        throw UsageError("convert: --bits, --rle, --palette-indices and --dither apply to .bmp output only");
    }
    return request;
}

// Expects the depth already settled, which may be the input's own: --rle without --bits on a
// 24-bit input ends in the error below.
DWORD CompressionFor(const ConvertRequest& request, unsigned bits) {
    if (!request.rle) return BI_RGB;
    if (bits == 8) return BI_RLE8;
    if (bits == 4) return BI_RLE4;
    throw UsageError("convert: --rle needs 4 or 8 bits (BI_RLE4, BI_RLE8), not " + std::to_string(bits));
}

// A capture with DIB_PAL_COLORS leaves palette indices 0, 1, ... in the colour table; a BMP file
// needs colours there, so each index is replaced by the palette entry it stands for.
void ColoursFromPalette(PackedDib dib, HPALETTE palette) {
    BlockLock lock(dib);
    BITMAPINFOHEADER* header = lock.Header();
    if (header == nullptr) return;
    const UINT colours = static_cast<UINT>(header->biClrUsed);
    // Entries that GetPaletteEntries does not fill stay zero and come out as black.
    std::vector<PALETTEENTRY> entries(colours, PALETTEENTRY{0, 0, 0, 0});
    GetPaletteEntries(palette, 0, colours, entries.data());
    auto* table = reinterpret_cast<BYTE*>(header) + header->biSize;
    // Slot i gets palette entry i without looking at the stored index, which works because the
    // indices run 0, 1, 2 and so on. The byte order turns round on the way: red 255, green 128,
    // blue 0 is stored as 0, 128, 255, 0.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RGBQUAD quad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        std::memcpy(table + 4 * i, &quad, sizeof quad);
    }
}

// The picture with its alpha taken apart, when it has any.
struct LoadedPicture {
    OwnedDib dib;               // the input as read; for one that carries alpha, its colours at 24 bits
    AlphaPlane alpha;           // opaque unless the input carries alpha
    BITMAPINFOHEADER header{};  // the input's as read (its depth, its resolution)
    bool carried_alpha = false;
};

// The DIB as read, its alpha taken apart when it carries any.
LoadedPicture SplitLoaded(OwnedDib dib, const std::string& inputFile, bool alphaMeant) {
    LoadedPicture picture;
    picture.dib = std::move(dib);
    picture.header = HeaderOf(picture.dib.Handle());
    picture.carried_alpha = CarriesAlpha(picture.dib.Handle());
    if (picture.carried_alpha) {
        SplitPicture split = SplitAlpha(picture.dib.Handle(), InputName(inputFile), !alphaMeant);
        picture.dib = std::move(split.colours);
        picture.alpha = std::move(split.alpha);
    }
    return picture;
}

// The alpha an output cannot keep: composited over --background, or dropped with a note.
void FlattenAlpha(const ConvertRequest& request, LoadedPicture& picture, const std::string& input,
                  const std::string& why) {
    if (picture.alpha.Opaque()) return;
    if (request.background) {
        CompositeOver(picture.dib.Handle(), picture.alpha, *request.background);
    } else {
        Note(input + ": its alpha is dropped " + why + " (--background COLOUR composites it over a colour)");
    }
    picture.alpha = AlphaPlane{};
}

// The input's header kind, resolution and colour profile, for a BMP input (one whose alpha is not
// meant as it stands); the resolution of another.
CarriedHeader CarriedFrom(PackedDib dib, const std::string& inputFile, bool alphaMeant) {
    if (!alphaMeant) return CarriedHeaderOf(dib, inputFile);
    const BITMAPINFOHEADER header = HeaderOf(dib);
    return CarriedHeader{{}, {}, header.biXPelsPerMeter, header.biYPelsPerMeter};
}

// What capturing a 24-bit BI_RGB block's decoded pixels at 24 bits gives, made from its rows
// without a bitmap between: a plain 40-byte header (the size, the depth, the size of the bits),
// no colour table, zero padding. The block itself becomes it when it has that layout already.
// Nothing, with `dib` untouched, for any other block or when memory fails (the decoding way then
// reports it).
std::optional<OwnedDib> Captured24(OwnedDib& dib) {
    const BITMAPINFOHEADER header = HeaderOf(dib.Handle());
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight <= 0)
        return std::nullopt;
    const std::size_t stride = RowLength(header.biWidth, 24);
    const std::size_t pixelBytes = static_cast<std::size_t>(header.biWidth) * 3;
    const auto height = static_cast<std::size_t>(header.biHeight);
    const std::size_t offset = header.biSize + sizeof(RGBQUAD) * LOWORD(header.biClrUsed);
    const std::size_t bits = stride * height;
    if (header.biSizeImage < bits || GlobalSize(dib.Handle()) < offset + bits) return std::nullopt;
    const bool inPlace = offset == sizeof(BITMAPINFOHEADER) && GlobalSize(dib.Handle()) == offset + bits;
    OwnedDib output(inPlace ? 0 : GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + bits)));
    if (!inPlace && !output) return std::nullopt;
    {
        const BlockLock from(dib.Handle());
        const BlockLock to(inPlace ? dib.Handle() : output.Handle());
        auto* source = static_cast<std::uint8_t*>(from.Address());
        auto* target = static_cast<std::uint8_t*>(to.Address());
        if (source == nullptr || target == nullptr) return std::nullopt;
        FillPictureHeader(target, header.biWidth, header.biHeight, 24, {}, 0, 0);
        for (std::size_t y = 0; y < height; ++y) {
            std::uint8_t* row = target + sizeof(BITMAPINFOHEADER) + y * stride;
            if (!inPlace) std::memcpy(row, source + offset + y * stride, pixelBytes);
            std::memset(row + pixelBytes, 0, stride - pixelBytes);
        }
    }
    if (inPlace) return std::move(dib);
    dib.Reset();
    return output;
}

// A colour table of the colours.
std::vector<RGBQUAD> TableOf(const std::vector<quantize::Colour>& colours) {
    std::vector<RGBQUAD> table;
    for (const quantize::Colour& colour : colours) table.push_back(RGBQUAD{colour.blue, colour.green, colour.red, 0});
    return table;
}

// The pixels at `bits` (1, 4, 8 or 24): captured through the input's palette, or the indices of
// the palette ColoursForCapture chose.
OwnedDib CaptureAt(const ConvertRequest& request, OwnedDib dib, unsigned bits, const std::string& inputFile,
                   const std::string& outputFile) {
    const std::string input = InputName(inputFile);
    const DWORD compression = CompressionFor(request, bits);
    const BITMAPINFOHEADER header = HeaderOf(dib.Handle());
    const LONG rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (const std::string tooLarge = BitsOutOfRange(header.biWidth, rows, bits); !tooLarge.empty()) {
        throw InputError(outputFile, tooLarge);
    }
    // 24-bit rows need no decoding to be captured at 24 bits.
    if (bits == 24 && !request.palette_indices) {
        if (std::optional<OwnedDib> captured = Captured24(dib)) return std::move(*captured);
    }
    const OwnedPalette inputPalette = PaletteOf(dib.Handle());
    if (request.palette_indices && !inputPalette)
        throw InputError(input, "has no colour table to take palette indices from");
    if (!request.palette_indices) {
        if (std::optional<OwnedDib> captured =
                CapturedValues(dib.Handle(), inputPalette.Handle(), bits, compression, outputFile)) {
            return std::move(*captured);
        }
    }
    const OwnedBitmap bitmap = DecodeToBitmap(dib.Handle(), inputFile);
    dib.Reset();

    const UINT usage = request.palette_indices ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    CaptureColours colours;
    if (request.palette_indices) {
        colours.palette = inputPalette.Handle();
    } else {
        colours = ColoursForCapture(bitmap.Handle(), inputPalette.Handle(), bits, request.dither, input);
    }
    // A palette chosen for the image: its indices go into the new DIB as they are.
    if (!colours.chosen.empty()) {
        const ValueRows indices{colours.indices.data(), header.biWidth, static_cast<int>(header.biWidth),
                                static_cast<int>(rows)};
        return IndexedDib(indices, bits, compression, TableOf(colours.chosen), outputFile);
    }
    OwnedDib output(BitmapToDib(bitmap.Handle(), static_cast<UINT>(bits), compression, colours.palette, usage));
    if (!output || HeaderOf(output.Handle()).biSizeImage == 0) {
        throw InputError(outputFile, "the pixels could not be captured at " + std::to_string(bits) + " bits");
    }
    if (request.palette_indices) ColoursFromPalette(output.Handle(), inputPalette.Handle());
    return output;
}

// Opens a BMP file and hands the rows StoredRows reads from it, with the block of its headers,
// to `use`: false, with nothing done, when the input is a stream (which cannot be read backwards
// from its top row, nor read again once it turns out to need decoding), not a BMP file, pixels
// that need decoding, or when `use` declines them. Throws InputError for a file the DIB module
// refuses, as its decoding would.
bool WithStoredRows(const std::string& inputFile, bool lenient,
                    const std::function<bool(StoredRows&, PackedDib)>& use) {
    if (IsStandardStream(inputFile)) return false;
    Input input(inputFile, kHeadBytes);
    input.ReadHead(2);
    if (input.Head().size() < 2 || input.Head()[0] != 'B' || input.Head()[1] != 'M') return false;
    const OwnedDib header = DibHeaderFromInput(input, inputFile, lenient);
    std::optional<StoredRows> rows = StoredRows::Of(input, header.Handle());
    return rows && use(*rows, header.Handle());
}

// Whether a 24-bit picture keeps its 24 bits uncompressed in the BMP file written.
bool KeptAt24Bits(const ConvertRequest& request) {
    return !request.rle && !request.palette_indices && (request.bits == 0 || request.bits == 24);
}

// A 24-bit BMP file written again at 24 bits: its rows go from the file to the output a band at
// a time, as the capture of their pixels would store them, behind the header the capture and its
// carried fields would have. No block holds the whole picture: in a process that lives for one
// conversion, the fresh pages of one cost more than the copy.
bool CopyStoredRows24(const ConvertRequest& request, const std::string& inputFile, const std::string& outputFile) {
    if (!KeptAt24Bits(request)) return false;
    return WithStoredRows(inputFile, request.lenient, [&](StoredRows& rows, PackedDib stored) {
        if (rows.BitCount() != 24) return false;
        const CarriedHeader carried = CarriedHeaderOf(stored, inputFile);
        const PixelSize size = rows.Size();
        OwnedDib headers(GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER)));
        {
            const BlockLock lock(headers.Handle());
            if (lock.Address() == nullptr) throw InputError(outputFile, "not enough memory for the bitmap");
            FillPictureHeader(static_cast<BYTE*>(lock.Address()), size.width, size.height, 24, {}, 0, 0);
        }
        headers = WithCarriedHeader(std::move(headers), carried, false, outputFile);
        WriteBmpCarrying(headers.Handle(), carried, outputFile, [&rows](OutputFile& file) {
            rows.ReadStoredBands([&file](const std::uint8_t* bytes, std::size_t count) { file.Write(bytes, count); });
        });
        return true;
    });
}

// Whether a 24-bit picture is written as it was read: a PNG's rows can then go to the file as they
// are decoded (BmpBandWriter), where the file can be written out of order.
bool WrittenAsRead24(const ConvertRequest& request, const std::string& outputFile) {
    return KeptAt24Bits(request) && !IsStandardStream(outputFile);
}

// A PNG file of the kind ReadRgbPng decodes, its rows written by `bands`; false, with nothing
// written, for any other input.
bool WroteRgbPng(const std::string& inputFile, BmpBandWriter& bands) {
    if (IsStandardStream(inputFile)) return false;
    Input input(inputFile, kPngSignatureBytes);
    if (!IsPng(input.Head()) || !ReadRgbPng(input, bands)) return false;
    bands.ThrowFailure();
    bands.Commit();
    return true;
}

void ConvertToBmp(const ConvertRequest& request, const std::string& inputFile, const std::string& outputFile) {
    if (CopyStoredRows24(request, inputFile, outputFile)) return;
    const std::string input = InputName(inputFile);
    bool alphaMeant = false;
    BmpBandWriter bands(outputFile);
    if (WrittenAsRead24(request, outputFile) && WroteRgbPng(inputFile, bands)) return;
    OwnedDib read =
        LoadPicture(inputFile, request.lenient, &alphaMeant, WrittenAsRead24(request, outputFile) ? &bands : nullptr);
    if (bands.Taken()) {
        bands.Commit();
        return;
    }
    const CarriedHeader carried = CarriedFrom(read.Handle(), inputFile, alphaMeant);
    const BITMAPINFOHEADER stored = HeaderOf(read.Handle());
    // A DIB with alpha at its own depth is written as it was read, every header field kept; so is
    // one of 16 or 32 bits without --bits, its masks and rows as they stand.
    const bool ownDepth = request.bits == 0 || request.bits == stored.biBitCount;
    const bool wide = (stored.biBitCount == 16 || stored.biBitCount == 32) && request.bits == 0;
    const bool alpha = CarriesAlpha(read.Handle());
    if ((alpha && ownDepth && !request.background) || (wide && !alpha)) {
        const OwnedDib output = WithCarriedHeader(std::move(read), carried, true, outputFile);
        WriteBmpCarrying(output.Handle(), carried, outputFile);
        return;
    }
    LoadedPicture picture = SplitLoaded(std::move(read), inputFile, alphaMeant);
    if (request.bits == 32) {
        if (request.background) FlattenAlpha(request, picture, input, "");
        const OwnedBitmap bitmap = DecodeToBitmap(picture.dib.Handle(), inputFile);
        OwnedDib output = AlphaDibFrom(bitmap.Handle(), picture.alpha, 0, 0, outputFile);
        output = WithCarriedHeader(std::move(output), carried, true, outputFile);
        WriteBmpCarrying(output.Handle(), carried, outputFile);
        return;
    }
    const unsigned bits = request.bits != 0 ? request.bits : picture.carried_alpha ? 24 : stored.biBitCount;
    FlattenAlpha(request, picture, input, "at " + std::to_string(bits) + " bits");
    // Only an input's own depth can be another: "16-bit bitmaps are not supported", say.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) {
        const std::string reason = UnsupportedReason(stored);
        throw InputError(input, !reason.empty() ? reason : "cannot be written at " + std::to_string(bits) + " bits");
    }
    OwnedDib output = CaptureAt(request, std::move(picture.dib), bits, inputFile, outputFile);
    output = WithCarriedHeader(std::move(output), carried, false, outputFile);
    WriteBmpCarrying(output.Handle(), carried, outputFile);
}

// A 24-bit or 8-bit BMP file's rows go to PPM, PAM or PNG as they are stored, a band at a time:
// no block holds the whole picture, nor a bitmap its decoded pixels. An 8-bit file's indices go
// to PNG as they stand, with the colours of its table, the PNG's form found from the indices used.
bool ConvertStoredRows(const ConvertRequest& request, const std::string& inputFile, const std::string& outputFile,
                       OutputKind kind) {
    if (kind == OutputKind::Bmp) return false;
    return WithStoredRows(inputFile, request.lenient, [&](StoredRows& rows, PackedDib stored) {
        const RowReader reader = [&rows](const std::function<bool(const std::uint8_t*)>& row) {
            return rows.ReadTopDown(row);
        };
        const BITMAPINFOHEADER header = HeaderOf(stored);
        const PngSettings png{request.png_level, header.biXPelsPerMeter, header.biYPelsPerMeter,
                              !request.png_level_given};
        OutputFile file(outputFile);
        switch (kind) {
            case OutputKind::Ppm: WritePpm(file, rows.Size(), reader); break;
            case OutputKind::Pam: WritePam(file, rows.Size(), reader); break;
            case OutputKind::Png:
                if (rows.BitCount() == 8) {
                    const IndexedRows picture{
                        rows.Size(), rows.ColourTable(),
                        [&rows](const std::function<bool(const std::uint8_t*)>& row) { rows.ReadStoredTopDown(row); }};
                    WritePng(file, picture, png, InputName(inputFile));
                } else {
                    WritePng(file, rows.Size(), reader, png, InputName(inputFile));
                }
                break;
            case OutputKind::Bmp: break;
        }
        file.Commit();
        return true;
    });
}

PngSettings PngSettingsFor(const ConvertRequest& request, const LoadedPicture& picture) {
    return PngSettings{request.png_level, picture.header.biXPelsPerMeter, picture.header.biYPelsPerMeter,
                       !request.png_level_given};
}

// The values of a DIB as indexed rows, with the colours of its table.
IndexedRows IndexedRowsOf(const DibValues& values) {
    const ValueRows& rows = values.Rows();
    const auto visit = [&rows](const std::function<bool(const std::uint8_t*)>& row) {
        for (int y = 0; y < rows.height; ++y) {
            if (!row(rows.Row(y))) return;
        }
    };
    return IndexedRows{PixelSize{rows.width, rows.height}, values.Colours(), visit};
}

// A run-length DIB goes to a PPM or PAM file (not standard output) a band of rows at a time, as its
// stream runs from the bottom row up, each band's bytes at their place in the file: no block holds
// the whole picture's values. False, with nothing written, for any other DIB or output.
bool WroteRleBands(LoadedPicture& picture, const std::string& source, const std::string& outputFile, OutputKind kind) {
    if ((kind != OutputKind::Ppm && kind != OutputKind::Pam) || IsStandardStream(outputFile)) return false;
    std::optional<RleValueBands> values = RleValueBands::Of(picture.dib.Handle());
    if (!values) return false;
    const IndexedBands bands{PixelSize{values->Width(), values->Height()}, values->Colours(),
                             [&values, &source](int rows, std::uint8_t* out) { values->Next(rows, out, source); }};
    OutputFile file(outputFile);
    if (kind == OutputKind::Ppm) {
        WritePpm(file, bands);
    } else {
        WritePam(file, bands);
    }
    file.Commit();
    return true;
}

// The pixels of a DIB of up to 8 bits (a run-length one, or one read whole) go to PPM, PAM or PNG
// from its values, the colours looked up as the rows go out: no bitmap holds them, nor a capture
// reads them back.
bool ConvertDibValues(const ConvertRequest& request, LoadedPicture& picture, const std::string& source,
                      const std::string& outputFile, OutputKind kind) {
    if (!picture.alpha.Opaque()) return false;
    if (WroteRleBands(picture, source, outputFile, kind)) return true;
    const std::optional<DibValues> values = DibValues::Of(picture.dib.Handle(), source);
    if (!values) return false;
    const IndexedRows indexed = IndexedRowsOf(*values);
    OutputFile file(outputFile);
    switch (kind) {
        case OutputKind::Ppm: WritePpm(file, indexed); break;
        case OutputKind::Pam: WritePam(file, indexed); break;
        default: WritePng(file, indexed, PngSettingsFor(request, picture), source); break;
    }
    file.Commit();
    return true;
}

void ConvertToPixels(const ConvertRequest& request, const std::string& inputFile, const std::string& outputFile,
                     OutputKind kind) {
    if (ConvertStoredRows(request, inputFile, outputFile, kind)) return;
    OwnedBitmap bitmap;
    bool alphaMeant = false;
    OwnedDib read = LoadPicture(inputFile, request.lenient, &alphaMeant);
    LoadedPicture picture = SplitLoaded(std::move(read), inputFile, alphaMeant);
    const std::string source = InputName(inputFile);
    if (kind == OutputKind::Ppm || request.background) FlattenAlpha(request, picture, source, "in PPM");
    if (ConvertDibValues(request, picture, source, outputFile, kind)) return;
    bitmap = DecodeToBitmap(picture.dib.Handle(), inputFile);
    picture.dib.Reset();
    OutputFile file(outputFile);
    switch (kind) {
        case OutputKind::Ppm: WritePpm(file, bitmap.Handle(), source); break;
        case OutputKind::Pam: WritePam(file, bitmap.Handle(), picture.alpha, source); break;
        default: WritePng(file, bitmap.Handle(), picture.alpha, PngSettingsFor(request, picture), source); break;
    }
    file.Commit();
}

void ConvertOne(const ConvertRequest& request, const std::string& input, const std::string& output) {
    const OutputKind kind = KindOfOutput(request, output);
    if (kind == OutputKind::Bmp) {
        ConvertToBmp(request, input, output);
    } else {
        ConvertToPixels(request, input, output, kind);
    }
}

// DIR/NAME.EXT for the input DIR/.../NAME.OLD.
std::string OutputInDirectory(const ConvertRequest& request, const std::string& input) {
    const std::size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    return request.directory + "/" + name + "." + ExtensionOf(*request.to);
}

// A file as the system knows it, whatever name reaches it (a link, a second hard link, another
// spelling of its folder, a filesystem that ignores case).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file a path leads to (links followed, as inputs are read and outputs replaced), if any.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// An output this batch wrote, and the input it came from.
struct Written {
    std::string output;
    std::string input;
    std::optional<FileIdentity> file;
};

// A batch writes no output over another it wrote, nor over any of its inputs (read yet or not):
// the input that would is refused, naming the other. Throws InputError for `input` then.
void RefuseClash(const ConvertRequest& request, const std::vector<std::optional<FileIdentity>>& inputFiles,
                 const std::vector<Written>& written, std::size_t index, const std::string& output) {
    const std::string& input = request.inputs[index];
    const std::optional<FileIdentity> target = IdentityOf(output);
    for (const Written& earlier : written) {
        if (earlier.output == output || (target && target == earlier.file)) {
            throw InputError(input, "not converted: its output " + output + " was written from " + earlier.input +
                                        " earlier in this batch");
        }
    }
    if (!target) return;
    for (std::size_t other = 0; other < inputFiles.size(); ++other) {
        if (inputFiles[other] != target) continue;
        if (other == index) {
            throw InputError(input, "not converted: its output " + output + " is this input itself");
        }
        throw InputError(input, "not converted: its output " + output + " would replace " + request.inputs[other] +
                                    ", an input of this batch");
    }
}

// A batch's directory must be there to write into before any input is read: else every input
// would fail alike. Throws InputError naming it.
void CheckOutputDirectory(const std::string& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw InputError(directory,
                         std::string("cannot write into the directory: ") + std::generic_category().message(errno));
    }
    if (!S_ISDIR(status.st_mode)) throw InputError(directory, "is not a directory to write into");
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw InputError(directory,
                         std::string("cannot write into the directory: ") + std::generic_category().message(errno));
    }
}

// Converts every input into the directory, going on after a failure; 1 when any failed.
int ConvertBatch(const ConvertRequest& request) {
    CheckOutputDirectory(request.directory);
    const bool progress = request.inputs.size() >= kLongBatch && !Quiet() && isatty(STDERR_FILENO) == 1;
    // The inputs as they are before anything is written: no output may replace one of them.
    std::vector<std::optional<FileIdentity>> inputFiles;
    for (const std::string& input : request.inputs) {
        inputFiles.push_back(IsStandardStream(input) ? std::nullopt : IdentityOf(input));
    }
    std::vector<Written> written;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        if (progress) {
            PrintError("\rdibtool: converting " + std::to_string(i + 1) + " of " +
                       std::to_string(request.inputs.size()) + ": " + input + "\x1b[K");
        }
        try {
            const std::string output = OutputInDirectory(request, input);
            RefuseClash(request, inputFiles, written, i, output);
            ConvertOne(request, input, output);
            written.push_back({output, input, IdentityOf(output)});
        } catch (const ToolError& error) {
            if (error.Code() == kExitBadUsage) throw;
            if (progress) PrintError("\r\x1b[K");
            PrintError(std::string("dibtool: ") + error.what() + '\n');
            ++failed;
        }
    }
    if (progress) PrintError("\r\x1b[K");
    if (failed != 0)
        Note(std::to_string(failed) + " of " + std::to_string(request.inputs.size()) + " files not converted");
    return failed == 0 ? kExitSuccess : kExitBadInput;
}

}  // namespace

int RunConvert(const Arguments& arguments) {
    const ConvertRequest request = ParseConvert(arguments);
    // ParseConvert rejects a request without inputs in both forms, so the first input exists on
    // the single-file path below.
    if (!request.directory.empty()) return ConvertBatch(request);
    ConvertOne(request, request.inputs[0], request.output);
    return kExitSuccess;
}

}  // namespace dibtool
