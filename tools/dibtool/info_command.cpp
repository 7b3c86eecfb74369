// dibtool info: the header of each file as read, as text blocks or as JSON.
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "dib_io.h"
#include "options.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// What only the file's first bytes tell: the DIB module converts the header when it reads it.
struct FileLayout {
    bool has_file_header = false;
    DWORD file_bits_offset = 0;  // bfOffBits, when there is a file header
    DWORD header_size = 0;       // the header's own size field, as stored
};

DWORD Read32(const BYTE* bytes) {
    return DWORD{bytes[0]} | (DWORD{bytes[1]} << 8) | (DWORD{bytes[2]} << 16) | (DWORD{bytes[3]} << 24);
}

// What the first 18 bytes say: the file header and the header's size field.
FileLayout LayoutOf(const Bytes& bytes) {
    FileLayout layout;
    layout.has_file_header = bytes.size() >= 18 && bytes[0] == 'B' && bytes[1] == 'M';
    if (layout.has_file_header) {
        layout.file_bits_offset = Read32(bytes.data() + 10);
        layout.header_size = Read32(bytes.data() + 14);
    } else if (bytes.size() >= 4) {
        layout.header_size = Read32(bytes.data());
    }
    return layout;
}

const char* HeaderKind(DWORD size) {
    switch (size) {
        case 12: return "core";
        case 40: return "info";
        case 52: return "info-v2";
        case 56: return "info-v3";
        case 64: return "os2-v2";
        case 108: return "v4";
        case 124: return "v5";
        default: return "info (nonstandard size)";
    }
}

std::string CompressionName(DWORD compression) {
    switch (compression) {
        case BI_RGB: return "BI_RGB";
        case BI_RLE8: return "BI_RLE8";
        case BI_RLE4: return "BI_RLE4";
        default: return std::to_string(compression);
    }
}

struct FileInfo {
    std::string file;
    FileLayout layout;
    BITMAPINFOHEADER header;
    DWORD bits_offset;
    DWORD block_size;
};

FileInfo Describe(const std::string& file, bool lenient) {
    Input input(file, kHeadBytes);
    const OwnedDib dib = DibHeaderFromInput(input, file, lenient);
    FileInfo result{file, LayoutOf(input.Head()), HeaderOf(dib.Get()), 0, 0};
    // In a block that the module completed, biClrUsed is the colour count.
    result.bits_offset = result.header.biSize + 4u * result.header.biClrUsed;
    result.block_size = result.bits_offset + result.header.biSizeImage;
    return result;
}

void PrintText(const FileInfo& info) {
    const BITMAPINFOHEADER& h = info.header;
    std::cout << info.file << '\n';
    if (info.layout.has_file_header) {
        std::cout << "  file header:  present, bits at " << info.layout.file_bits_offset << '\n';
    } else {
        std::cout << "  file header:  absent\n";
    }
    std::cout << "  header:       " << HeaderKind(info.layout.header_size) << ", " << info.layout.header_size
              << " bytes\n"
              << "  width:        " << h.biWidth << '\n'
              << "  height:       " << h.biHeight << '\n'
              << "  bit count:    " << h.biBitCount << '\n'
              << "  compression:  " << CompressionName(h.biCompression) << '\n'
              << "  row length:   " << RowLength(h.biWidth, h.biBitCount) << " bytes\n"
              << "  colours:      " << h.biClrUsed << '\n'
              << "  image size:   " << h.biSizeImage << " bytes\n"
              << "  bits offset:  " << info.bits_offset << '\n'
              << "  block size:   " << info.block_size << " bytes\n";
}

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms, surrogates or
// code points past U+10FFFF), or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

std::string Escaped(unsigned code) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    return escaped;
}

// A JSON string of the text. File names need not be UTF-8: a byte that is not part of a UTF-8
// sequence becomes \udcXX, as Python's "surrogateescape" decodes it, so that it maps back.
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
            length = 1;
        }
        at += length;
    }
    return out + "\"";
}

void PrintJson(const FileInfo& info) {
    const BITMAPINFOHEADER& h = info.header;
    std::cout << "  {\"file\": " << JsonString(info.file)
              << ", \"file_header\": " << (info.layout.has_file_header ? "true" : "false");
    if (info.layout.has_file_header) std::cout << ", \"file_bits_offset\": " << info.layout.file_bits_offset;
    std::cout << ", \"header_kind\": " << JsonString(HeaderKind(info.layout.header_size))
              << ", \"header_size\": " << info.layout.header_size << ", \"width\": " << h.biWidth
              << ", \"height\": " << h.biHeight << ", \"bit_count\": " << h.biBitCount
              << ", \"compression\": " << JsonString(CompressionName(h.biCompression))
              << ", \"colours\": " << h.biClrUsed << ", \"row_length\": " << RowLength(h.biWidth, h.biBitCount)
              << ", \"image_size\": " << h.biSizeImage << ", \"bits_offset\": " << info.bits_offset
              << ", \"block_size\": " << info.block_size << "}";
}

}  // namespace

int RunInfo(const Arguments& arguments) {
    constexpr int kJsonKey = 'j';
    constexpr int kLenientKey = 'l';
    constexpr OptionSpec kOptions[] = {{"json", kJsonKey, false}, {"lenient", kLenientKey, false}};
    bool json = false;
    bool lenient = false;
    const Arguments files = ParseOptions("info", arguments, kOptions, [&](int key, const std::string&) {
        json = json || key == kJsonKey;
        lenient = lenient || key == kLenientKey;
    });
    if (files.empty()) throw UsageError("info: no file given");

    // Every file is described that can be; the others are named on standard error.
    int code = kExitSuccess;
    bool first = true;
    if (json) std::cout << "[\n";
    for (const std::string& file : files) {
        try {
            const FileInfo info = Describe(file, lenient);
            if (json) {
                if (!first) std::cout << ",\n";
                PrintJson(info);
            } else {
                if (!first) std::cout << '\n';
                PrintText(info);
            }
            first = false;
        } catch (const ToolError& error) {
            std::cerr << "dibtool: " << error.what() << '\n';
            code = error.Code();
        }
    }
    if (json) std::cout << (first ? "]\n" : "\n]\n");
    return code;
}

}  // namespace dibtool
