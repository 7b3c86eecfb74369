// dibtool info of a BMP file: the fields of its headers as they are stored, and the sizes the DIB
// module derives from them as it reads it.
#include <cstdio>
#include <optional>

#include "bmp_layout.h"
#include "dib_io.h"
#include "file_description.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// The header as it stands in the file's first bytes: fields past the header's size (or past the
// bytes) read as absent.
class StoredHeader {
public:
    explicit StoredHeader(const Bytes& bytes)
        : bytes_(bytes), file_header_(bytes.size() >= kFileHeaderBytes + 4 && bytes[0] == 'B' && bytes[1] == 'M') {
        start_ = file_header_ ? kFileHeaderBytes : 0;
        size_ = Value(start_, 4).value_or(0);
    }

    bool FileHeader() const { return file_header_; }
    std::size_t Start() const { return start_; }
    DWORD FileBitsOffset() const { return Value(10, 4).value_or(0); }
    DWORD Size() const { return size_; }
    bool Core() const { return size_ == kCoreHeaderBytes; }
    // An OS/2 2.x header: 16 to 39 bytes, or all 64 of them; a header of 40 bytes or more is read
    // as a Windows one, with any bytes beyond its fields extra.
    bool Os2() const { return (size_ >= 16 && size_ < kInfoHeaderBytes) || size_ == kOs2HeaderBytes; }

    // The field at `offset` into the header, of `width` bytes, when the header holds it.
    std::optional<DWORD> Field(std::size_t offset, std::size_t width) const {
        if (offset + width > size_) return std::nullopt;
        return Value(start_ + offset, width);
    }
    DWORD FieldOr0(std::size_t offset, std::size_t width) const { return Field(offset, width).value_or(0); }
    // A field behind the header (the masks after a 40-byte one).
    std::optional<DWORD> Behind(std::size_t offset) const { return Value(start_ + size_ + offset, 4); }

    LONG Width() const { return Core() ? static_cast<LONG>(FieldOr0(4, 2)) : Signed(FieldOr0(4, 4)); }
    LONG Height() const { return Core() ? static_cast<LONG>(FieldOr0(6, 2)) : Signed(FieldOr0(8, 4)); }
    WORD BitCount() const { return static_cast<WORD>(FieldOr0(Core() ? 10 : 14, 2)); }
    DWORD Compression() const { return Core() ? BI_RGB : FieldOr0(16, 4); }

private:
    static LONG Signed(DWORD value) { return static_cast<LONG>(value); }

    std::optional<DWORD> Value(std::size_t at, std::size_t width) const {
        if (at + width > bytes_.size()) return std::nullopt;
        DWORD value = 0;
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes_[at + i];
        return value;
    }

    const Bytes& bytes_;
    bool file_header_;
    std::size_t start_ = 0;
    DWORD size_ = 0;
};

const char* HeaderKind(const StoredHeader& header) {
    if (header.Os2()) return "os2-v2";
    switch (header.Size()) {
        case 12: return "core";
        case 40: return "info";
        case 52: return "info-v2";
        case 56: return "info-v3";
        case 108: return "v4";
        case 124: return "v5";
        default: return "info (nonstandard size)";
    }
}

// The fields a header of this size is known to hold: the bytes behind them are extra.
DWORD KnownHeaderBytes(DWORD size) {
    for (const DWORD known :
         {kV5HeaderBytes, kV4HeaderBytes, kOs2HeaderBytes, DWORD{56}, DWORD{52}, kInfoHeaderBytes}) {
        if (size >= known) return known;
    }
    return size;  // a core header, or a short OS/2 one: all its fields are known
}

std::string CompressionName(DWORD compression, bool os2) {
    switch (compression) {
        case 0: return "BI_RGB";
        case 1: return "BI_RLE8";
        case 2: return "BI_RLE4";
        case 3: return os2 ? "Huffman 1D (OS/2)" : "BI_BITFIELDS";
        case 4: return os2 ? "RLE24 (OS/2)" : "BI_JPEG";
        case 5: return "BI_PNG";
        case 6: return "BI_ALPHABITFIELDS";
        case 11: return "BI_CMYK";
        case 12: return "BI_CMYKRLE8";
        case 13: return "BI_CMYKRLE4";
        default: return std::to_string(compression);
    }
}

struct Masks {
    DWORD red = 0, green = 0, blue = 0, alpha = 0;
    bool in_header = false;
};

// The bit-field masks of a BI_BITFIELDS or BI_ALPHABITFIELDS header: inside a header of 52 bytes
// or more (alpha from 56), else behind the 40-byte one.
std::optional<Masks> MasksOf(const StoredHeader& header) {
    const DWORD compression = header.Compression();
    if (header.Core() || header.Os2() || (compression != 3 && compression != 6)) return std::nullopt;
    Masks masks;
    masks.in_header = header.Size() >= 52;
    if (masks.in_header) {
        masks.red = header.FieldOr0(40, 4);
        masks.green = header.FieldOr0(44, 4);
        masks.blue = header.FieldOr0(48, 4);
        masks.alpha = header.FieldOr0(52, 4);
    } else {
        masks.red = header.Behind(0).value_or(0);
        masks.green = header.Behind(4).value_or(0);
        masks.blue = header.Behind(8).value_or(0);
        if (compression == 6) masks.alpha = header.Behind(12).value_or(0);
    }
    return masks;
}

std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

void AddMasks(Description& description, const Masks& masks) {
    description.Add("masks", "masks",
                    "red " + Hex(masks.red) + ", green " + Hex(masks.green) + ", blue " + Hex(masks.blue) + ", alpha " +
                        Hex(masks.alpha) + (masks.in_header ? " (in the header)" : " (after the header)"),
                    "{\"red\": " + std::to_string(masks.red) + ", \"green\": " + std::to_string(masks.green) +
                        ", \"blue\": " + std::to_string(masks.blue) + ", \"alpha\": " + std::to_string(masks.alpha) +
                        "}");
}

std::string ColourType(const StoredHeader& header, const std::optional<Masks>& masks) {
    const DWORD compression = header.Compression();
    if (!header.Os2() && compression == 4) return "JPEG image";
    if (compression == 5) return "PNG image";
    if (header.BitCount() <= 8) return "palette";
    // A 32-bit BI_RGB V5 header keeps alpha in the high byte, as dibtool reads it.
    const bool v5Alpha = header.BitCount() == 32 && compression == BI_RGB && header.Size() >= kV5HeaderBytes;
    if (header.BitCount() == 64 || (masks && masks->alpha != 0) || v5Alpha) return "RGB with alpha";
    return "RGB";
}

// A V4 or V5 header's colour space type, by its four-character code.
std::string ColourSpaceName(DWORD type) {
    switch (type) {
        case 0: return "calibrated RGB";
        case 0x73524742: return "sRGB";
        case 0x57696E20: return "Windows default";
        case 0x4C494E4B: return "linked profile";
        case 0x4D424544: return "embedded profile";
        default: return Hex(type);
    }
}

std::string IntentName(DWORD intent) {
    switch (intent) {
        case 1: return "business (saturation)";
        case 2: return "graphics (relative colorimetric)";
        case 4: return "images (perceptual)";
        case 8: return "absolute colorimetric";
        default: return std::to_string(intent);
    }
}

// A calibrated colour space's end points (2.30 fixed point) and gamma (16.16) for red, green and
// blue.
void AddCalibration(Description& description, const StoredHeader& header) {
    const char* const names[] = {"red", "green", "blue"};
    std::string points;
    std::string pointsJson = "{";
    std::string gamma;
    std::string gammaJson = "{";
    for (std::size_t c = 0; c < 3; ++c) {
        // The same list in the text and in JSON: "x, y, z".
        std::string xyz;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double value = static_cast<double>(header.FieldOr0(60 + 12 * c + 4 * axis, 4)) / (1u << 30);
            if (axis != 0) xyz += ", ";
            xyz += JsonFraction(value);
        }
        const double g = static_cast<double>(header.FieldOr0(96 + 4 * c, 4)) / 65536.0;
        const std::string separator = c == 0 ? "" : ", ";
        points += separator + names[c] + " (" + xyz + ")";
        pointsJson += separator + "\"" + names[c] + "\": [" + xyz + "]";
        gamma += separator + names[c] + " " + JsonFraction(g);
        gammaJson += separator + "\"" + names[c] + "\": " + JsonFraction(g);
    }
    description.Add("end_points", "end points", points, pointsJson + "}");
    description.Add("gamma", "gamma", gamma, gammaJson + "}");
}

// The colour space, intent and profile of a V4 or V5 header.
void AddColourSpace(Description& description, const StoredHeader& header) {
    if (header.Size() < kV4HeaderBytes) return;
    const DWORD type = header.FieldOr0(56, 4);
    description.Add("colour_space", "colour space", ColourSpaceName(type));
    if (type == 0) AddCalibration(description, header);
    if (header.Size() < kV5HeaderBytes) return;
    description.Add("intent", "intent", IntentName(header.FieldOr0(108, 4)));
    const bool linked = type == 0x4C494E4B;
    if (!linked && type != 0x4D424544) return;
    const DWORD offset = header.FieldOr0(112, 4);
    const DWORD size = header.FieldOr0(116, 4);
    description.Add("profile", "profile",
                    std::string(linked ? "linked" : "embedded") + ", " + std::to_string(size) + " bytes at " +
                        std::to_string(offset) + " from the header's start",
                    JsonString(linked ? "linked" : "embedded"));
    description.AddJson("profile_offset", std::to_string(offset));
    description.AddJson("profile_size", std::to_string(size));
}

// Resolution, colours used and important of a header that stores them.
void AddInfoFields(Description& description, const StoredHeader& header) {
    const std::optional<DWORD> x = header.Field(24, 4);
    const std::optional<DWORD> y = header.Field(28, 4);
    if (x && y) {
        const auto xs = static_cast<LONG>(*x);
        const auto ys = static_cast<LONG>(*y);
        description.Add(
            "resolution", "resolution", ResolutionText(xs, ys),
            "{\"x_pixels_per_metre\": " + std::to_string(xs) + ", \"y_pixels_per_metre\": " + std::to_string(ys) + "}");
    } else {
        description.Add("resolution", "resolution", "not stored (a " + std::to_string(header.Size()) + "-byte header)",
                        "null");
    }
    if (const std::optional<DWORD> used = header.Field(32, 4)) {
        const bool all = *used == 0 && header.BitCount() <= 8;
        description.Add("colours_used", "colours used",
                        std::to_string(*used) + (all ? " (all " + std::to_string(1u << header.BitCount()) + ")" : ""),
                        std::to_string(*used));
    }
    if (const std::optional<DWORD> important = header.Field(36, 4)) {
        description.Add("important_colours", "important",
                        std::to_string(*important) + (*important == 0 ? " (all)" : ""), std::to_string(*important));
    }
}

// Bytes behind the fields the header is known to hold, and between the colour table and the bits.
void AddExtraBytes(Description& description, const StoredHeader& header, DWORD tableEnd) {
    const DWORD extra = header.Size() - KnownHeaderBytes(header.Size());
    description.AddNumber("extra_header_bytes", "extra header", extra, " bytes");
    if (!header.FileHeader()) return;
    const DWORD bits = header.FileBitsOffset();
    const DWORD gap = bits > tableEnd ? bits - tableEnd : 0;
    description.AddNumber("gap_before_bits", "gap", gap, " bytes between the colour table and the bits");
}

}  // namespace

Description DescribeBmp(Input& input, const std::string& file, bool lenient) {
    // The DIB module's reading decides whether it is a BMP file dibtool reads, and gives the sizes.
    const OwnedDib dib = DibHeaderFromInput(input, file, lenient);
    const BITMAPINFOHEADER read = HeaderOf(dib.Handle());
    const StoredHeader header(input.Head());
    // A stream's head ends where the reader's needs end, which may be before the masks behind a
    // 40-byte header.
    if (!header.Core()) input.ReadHead(header.Start() + header.Size() + 16);
    // In a block that the module completed, biClrUsed is the colour count.
    const DWORD bitsOffset = read.biSize + 4u * read.biClrUsed;

    Description description;
    description.Add("format", "format", "BMP");
    if (header.FileHeader()) {
        description.Add("file_header", "file header", "present, bits at " + std::to_string(header.FileBitsOffset()),
                        "true");
        description.AddJson("file_bits_offset", std::to_string(header.FileBitsOffset()));
    } else {
        description.Add("file_header", "file header", "absent", "false");
    }
    description.Add("header_kind", "header",
                    std::string(HeaderKind(header)) + ", " + std::to_string(header.Size()) + " bytes",
                    JsonString(HeaderKind(header)));
    description.AddJson("header_size", std::to_string(header.Size()));
    description.AddNumber("width", "width", header.Width());
    description.Add("height", "height", std::to_string(header.Height()) + (header.Height() < 0 ? " (top-down)" : ""),
                    std::to_string(header.Height()));
    description.AddNumber("bit_count", "bit count", header.BitCount());
    description.Add("compression", "compression", CompressionName(header.Compression(), header.Os2()));
    description.AddNumber("row_length", "row length",
                          static_cast<std::int64_t>(RowLength(read.biWidth, read.biBitCount)), " bytes");
    description.AddNumber("colours", "colours", read.biClrUsed);
    description.AddNumber("image_size", "image size", read.biSizeImage, " bytes");
    description.AddNumber("bits_offset", "bits offset", bitsOffset);
    description.AddNumber("block_size", "block size", bitsOffset + read.biSizeImage, " bytes");

    const std::optional<Masks> masks = MasksOf(header);
    description.Add("colour_type", "colour type", ColourType(header, masks));
    AddInfoFields(description, header);
    if (masks) AddMasks(description, *masks);
    AddColourSpace(description, header);
    const DWORD entry = header.Core() ? 3 : 4;
    const DWORD masksBehind = masks && !masks->in_header ? (header.Compression() == 6 ? 16 : 12) : 0;
    AddExtraBytes(description, header,
                  static_cast<DWORD>(header.Start()) + header.Size() + masksBehind + entry * read.biClrUsed);
    return description;
}

}  // namespace dibtool
