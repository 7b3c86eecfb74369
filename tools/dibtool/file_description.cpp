// What dibtool info shows of a file, as text and JSON, and the description of a netpbm header.
#include "file_description.h"

#include <cmath>
#include <cstdio>

#include "netpbm_files.h"

namespace dibtool {

// `json` is stored as given, so it must already be a valid JSON value; strings have to pass
// through JsonString first.
void Description::Add(const std::string& key, const std::string& label, const std::string& text,
                      const std::string& json) {
    fields_.push_back(Field{key, label, text, json});
}

void Description::Add(const std::string& key, const std::string& label, const std::string& value) {
    Add(key, label, value, JsonString(value));
}

// The unit goes into the text only and brings its own leading space: 54 with " bytes" gives the
// text "54 bytes" and the JSON number 54.
void Description::AddNumber(const std::string& key, const std::string& label, std::int64_t value,
                            const std::string& unit) {
    Add(key, label, std::to_string(value) + unit, std::to_string(value));
}

// The empty label and text leave the field with its JSON value alone.
void Description::AddJson(const std::string& key, const std::string& json) { Add(key, "", "", json); }

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms, surrogates or
// code points past U+10FFFF), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out as leads, since they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0, a second byte below 0xA0 would be an overlong form; after 0xED, one above
        // 0x9F would encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0, a second byte below 0x90 would be overlong; after 0xF4, one above 0x8F would
        // pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text returns 0 before
    // its missing bytes are looked at.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

std::string Escaped(unsigned code) {
    // Room for the backslash, the u, four hex digits and the terminator, which suits codes up to
    // 0xFFFF.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    return escaped;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        std::size_t length = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += Escaped(byte);
        } else if (byte < 0x80) {
            out += c;
        } else if ((length = Utf8Length(text, at)) != 0) {
            out.append(text, at, length);
        } else {
            out += Escaped(0xDC00u + byte);
            // The failed test above left 0 here, with which the loop would never advance.
            length = 1;
        }
        at += length;
    }
    return out + "\"";
}

std::string JsonFraction(double value) {
    // Six significant digits, so 1234567 becomes 1.23457e+06, still a JSON number. The value must
    // be finite, as infinities and NaN have no JSON form.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string ResolutionText(std::int64_t x, std::int64_t y) {
    // Only two zeros count as no resolution; a single zero is printed as it is. 2835 each way
    // reads "2835 x 2835 pixels a metre (72.01 x 72.01 dpi)".
    if (x == 0 && y == 0) return "none given";
    constexpr double kMetresAnInch = 0.0254;
    char dpi[64];
    std::snprintf(dpi, sizeof dpi, "%.4g x %.4g dpi", static_cast<double>(x) * kMetresAnInch,
                  static_cast<double>(y) * kMetresAnInch);
    return std::to_string(x) + " x " + std::to_string(y) + " pixels a metre (" + dpi + ")";
}

namespace {

// What the samples of a netpbm image stand for.
std::string NetpbmColourType(const NetpbmHeader& header) {
    // The prefix test also matches tuple types with a suffix, such as BLACKANDWHITE_ALPHA.
    const bool bitmap = header.Bitmap() || header.tuple_type.starts_with("BLACKANDWHITE");
    const std::string kind = header.Colour() ? "RGB" : bitmap ? "black and white" : "grey";
    return header.Alpha() ? kind + " with alpha" : kind;
}

// Bits a sample takes at the maxval: 8 for 255, 10 for 1000, 16 for 65535.
int SampleBits(unsigned maxval) {
    // Finds the fewest bits whose largest value reaches the maxval: 255 stops at 8, while 256
    // needs 9. The count stops at 16.
    int bits = 0;
    while (bits < 16 && (1u << bits) - 1 < maxval) ++bits;
    return bits;
}

}  // namespace

Description DescribeNetpbm(Input& input, const std::string& file, bool lenient) {
    const NetpbmHeader header = ReadNetpbmHeader(input, InputName(file), lenient);
    const std::string magic = std::string("P") + header.format;
    Description description;
    // The text joins the name, plain or raw, and the magic; the JSON gets the name alone, with the
    // other two as fields of their own below.
    description.Add("format", "format",
                    std::string(header.FormatName()) + " (" + (header.Plain() ? "plain" : "raw") + ", " + magic + ")",
                    JsonString(header.FormatName()));
    description.AddJson("netpbm_format", JsonString(magic));
    description.AddJson("plain", header.Plain() ? "true" : "false");
    description.AddNumber("width", "width", header.width);
    description.AddNumber("height", "height", header.height);
    description.Add("colour_type", "colour type", NetpbmColourType(header));
    description.AddNumber("depth", "depth", header.depth, header.depth == 1 ? " sample a pixel" : " samples a pixel");
    const int bits = SampleBits(header.maxval);
    description.Add("maxval", "maxval",
                    std::to_string(header.maxval) + " (" + std::to_string(bits) +
                        (bits == 1 ? " bit a sample)" : " bits a sample)"),
                    std::to_string(header.maxval));
    description.AddJson("bits_per_sample", std::to_string(bits));
    // Only a P7 header has a tuple type line to show.
    if (header.format == '7') description.Add("tuple_type", "tuple type", header.tuple_type);
    description.AddNumber("header_size", "header", static_cast<std::int64_t>(header.raster_at), " bytes");
    return description;
}

}  // namespace dibtool
