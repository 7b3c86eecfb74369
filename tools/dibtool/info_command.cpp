// dibtool info: the header of each file as read, as text blocks or as JSON.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "dib_io.h"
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

// Reads at most the file header and the header's size field: 18 bytes.
std::optional<FileLayout> PeekLayout(const std::string& file) {
    OFSTRUCT info;
    const HFILE handle = OpenFile(file.c_str(), &info, OF_READ);
    if (handle == HFILE_ERROR) return std::nullopt;
    BYTE bytes[18] = {};
    const UINT got = _lread(handle, bytes, sizeof bytes);
    _lclose(handle);
    if (got == static_cast<UINT>(HFILE_ERROR) || got < 4) return std::nullopt;
    FileLayout layout;
    layout.has_file_header = bytes[0] == 'B' && bytes[1] == 'M' && got == sizeof bytes;
    if (layout.has_file_header) {
        layout.file_bits_offset = Read32(bytes + 10);
        layout.header_size = Read32(bytes + 14);
    } else {
        layout.header_size = Read32(bytes);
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

FileInfo Describe(const std::string& file) {
    const OwnedDib dib = LoadDib(file);
    const std::optional<FileLayout> layout = PeekLayout(file);
    if (!layout) throw InputError(file, "cannot read the first bytes of the file");
    FileInfo result{file, *layout, HeaderOf(dib.Get()), 0, 0};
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

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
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
              << ", \"image_size\": " << h.biSizeImage
              << ", \"bits_offset\": " << info.bits_offset << ", \"block_size\": " << info.block_size << "}";
}

}  // namespace

int RunInfo(const Arguments& arguments) {
    bool json = false;
    Arguments files;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError("info: unknown option " + argument);
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) throw UsageError("info: no file given");

    // Every file is described that can be; the others are named on standard error.
    int code = kExitSuccess;
    bool first = true;
    if (json) std::cout << "[\n";
    for (const std::string& file : files) {
        try {
            const FileInfo info = Describe(file);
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
