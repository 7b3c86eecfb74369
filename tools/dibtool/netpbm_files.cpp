// Netpbm input: PBM, PGM and PPM (plain P1-P3 and raw P4-P6) and PAM (P7) files read into a DIB.
#include "netpbm_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "alpha.h"
#include "notes.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// A header may take this much, comments included: enough for any writer's, and a bound on what
// a stream of comments alone costs.
constexpr std::size_t kLongestHeader = std::size_t{64} << 10;
constexpr std::size_t kReadBufferBytes = std::size_t{64} << 10;
// As for a BMP stream: this much may follow the pixels (padding, a second image), no more.
constexpr std::size_t kStreamSlackBytes = std::size_t{1} << 20;
// A plain sample takes at most six bytes with its separator ("65535 "); a stream may take twelve.
constexpr std::size_t kPlainBytesPerSample = 12;
constexpr unsigned kLargestSide = 32767;
constexpr unsigned kLargestMaxval = 65535;
// Header numbers stop growing here: anything larger is refused as too large all the same.
constexpr std::uint32_t kNumberCap = 1u << 30;

// A number with one more decimal digit, held at the cap once it reaches it.
std::uint32_t WithDigit(std::uint32_t value, int digit) {
    return value >= kNumberCap / 10 ? kNumberCap : value * 10 + static_cast<std::uint32_t>(digit - '0');
}

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The input read forward from its start, a buffer at a time.
class Reader {
public:
    explicit Reader(Input& input) : input_(input), buffer_(kReadBufferBytes) {}

    // The next byte, or -1 at the input's end.
    int Peek() {
        if (at_ == end_ && !Fill()) return -1;
        return buffer_[at_];
    }
    int Next() {
        const int c = Peek();
        if (c >= 0) ++at_;
        return c;
    }
    // Copies up to `count` bytes to `out`; fewer only at the input's end.
    std::size_t Read(std::uint8_t* out, std::size_t count) {
        const std::size_t buffered = std::min(count, end_ - at_);
        std::memcpy(out, buffer_.data() + at_, buffered);
        at_ += buffered;
        if (buffered == count) return count;
        const std::size_t got = input_.ReadAt(fetched_, count - buffered, out + buffered);
        fetched_ += got;
        return buffered + got;
    }
    // Bytes taken so far.
    std::size_t Position() const { return fetched_ - (end_ - at_); }
    // Bytes read from the input but not taken.
    std::size_t Buffered() const { return end_ - at_; }
    bool Streamed() const { return input_.IsStream(); }

private:
    bool Fill() {
        at_ = 0;
        end_ = input_.ReadAt(fetched_, buffer_.size(), buffer_.data());
        fetched_ += end_;
        return end_ != 0;
    }

    Input& input_;
    Bytes buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::size_t fetched_ = 0;  // bytes of the input read into the buffer or past it
};

// Reads and checks the header; Fail throws the message for a damaged one.
class HeaderParser {
public:
    HeaderParser(Reader& reader, const std::string& name) : reader_(reader), name_(name) {}

    NetpbmHeader Parse() {
        const int magic = reader_.Next();
        header_.format = static_cast<char>(reader_.Next());
        if (magic != 'P' || header_.format < '1' || header_.format > '7') {
            throw InputError(name_, "is no netpbm file (it does not start with P1 to P7)");
        }
        if (header_.format == '7') {
            ParsePamLines();
        } else {
            ParseNumbers();
        }
        header_.raster_at = reader_.Position();
        CheckSizes();
        return header_;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw InputError(name_, std::string("is a damaged ") + header_.FormatName() + " file: " + why);
    }

    int Next() {
        if (reader_.Position() >= kLongestHeader) Fail("its header goes on past 64 KiB");
        const int c = reader_.Next();
        if (c < 0) Fail("it ends inside its header");
        return c;
    }

    // Whitespace and comments (from '#' to the end of the line), before a number.
    void SkipSpace() {
        for (;;) {
            const int c = reader_.Peek();
            if (c == '#') {
                for (int d = Next(); d != '\n' && d != '\r';) d = Next();
            } else if (IsSpace(c)) {
                Next();
            } else {
                return;
            }
        }
    }

    // A decimal number; `what` names it in messages.
    std::uint32_t Number(const char* what) {
        SkipSpace();
        if (!IsDigit(reader_.Peek())) {
            if (reader_.Peek() < 0) Fail(std::string("it ends before its ") + what);
            Fail(std::string("its ") + what + " is not a number");
        }
        std::uint32_t value = 0;
        while (IsDigit(reader_.Peek())) value = WithDigit(value, Next());
        return value;
    }

    // P1 to P6: width, height and (but for PBM) maxval, then one whitespace byte.
    void ParseNumbers() {
        header_.width = Number("width");
        header_.height = Number("height");
        header_.maxval = header_.Bitmap() ? 1 : Number("maxval");
        if (!IsSpace(Next())) Fail("its header does not end in whitespace before the pixels");
        const bool colour = header_.format == '3' || header_.format == '6';
        header_.depth = colour ? 3 : 1;
        header_.tuple_type = colour ? "RGB" : header_.Bitmap() ? "BLACKANDWHITE" : "GRAYSCALE";
    }

    // One line of a PAM header, without its end.
    std::string Line() {
        std::string line;
        for (int c = Next(); c != '\n'; c = Next()) line += static_cast<char>(c);
        return line;
    }

    // P7: "KEYWORD value" lines up to ENDHDR.
    void ParsePamLines() {
        if (Next() != '\n') Fail("'P7' is not alone on its line");
        bool width = false;
        bool height = false;
        bool depth = false;
        bool maxval = false;
        for (;;) {
            const std::string line = Line();
            const std::size_t start = line.find_first_not_of(" \t\r\v\f");
            if (start == std::string::npos || line[start] == '#') continue;
            const std::size_t keyEnd = line.find_first_of(" \t\r\v\f", start);
            const std::string keyword = line.substr(start, keyEnd - start);
            const std::size_t valueStart = line.find_first_not_of(" \t\r\v\f", keyEnd);
            std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
            value.erase(value.find_last_not_of(" \t\r\v\f") + 1);
            if (keyword == "ENDHDR") break;
            if (keyword == "WIDTH") {
                header_.width = PamNumber(keyword, value, width);
            } else if (keyword == "HEIGHT") {
                header_.height = PamNumber(keyword, value, height);
            } else if (keyword == "DEPTH") {
                header_.depth = PamNumber(keyword, value, depth);
            } else if (keyword == "MAXVAL") {
                header_.maxval = PamNumber(keyword, value, maxval);
            } else if (keyword == "TUPLTYPE") {
                // Several lines make one type, joined by a space.
                header_.tuple_type += (header_.tuple_type.empty() ? "" : " ") + value;
            } else {
                Fail("its header has a line '" + Shown(line) + "', which PAM does not know");
            }
        }
        if (!width || !height || !depth || !maxval) {
            Fail(std::string("its header has no ") + (!width    ? "WIDTH"
                                                      : !height ? "HEIGHT"
                                                      : !depth  ? "DEPTH"
                                                                : "MAXVAL"));
        }
        CheckTupleType();
    }

    std::uint32_t PamNumber(const std::string& keyword, const std::string& value, bool& seen) {
        if (value.empty() || !std::all_of(value.begin(), value.end(), IsDigit)) {
            Fail("its " + keyword + " is not a number: '" + Shown(value) + "'");
        }
        seen = true;
        std::uint32_t number = 0;
        for (const char c : value) number = WithDigit(number, c);
        return number;
    }

    // The tuple types of images, and the depth each takes; without one, the depth tells.
    void CheckTupleType() {
        struct Kind {
            const char* type;
            unsigned depth;
            bool bitmap;  // maxval 1
        };
        constexpr Kind kKinds[] = {
            {"BLACKANDWHITE", 1, true},       {"GRAYSCALE", 1, false},       {"RGB", 3, false},
            {"BLACKANDWHITE_ALPHA", 2, true}, {"GRAYSCALE_ALPHA", 2, false}, {"RGB_ALPHA", 4, false}};
        const std::string& type = header_.tuple_type;
        if (type.empty()) {
            if (header_.depth < 1 || header_.depth > 4) {
                Fail("a depth of " + std::to_string(header_.depth) + " without a TUPLTYPE is no image (1 to 4 is)");
            }
            return;
        }
        for (const Kind& kind : kKinds) {
            if (type != kind.type) continue;
            if (header_.depth != kind.depth) {
                Fail("TUPLTYPE " + type + " takes a DEPTH of " + std::to_string(kind.depth) + ", not " +
                     std::to_string(header_.depth));
            }
            if (kind.bitmap && header_.maxval != 1) {
                Fail("TUPLTYPE " + type + " takes a MAXVAL of 1, not " + std::to_string(header_.maxval));
            }
            return;
        }
        throw InputError(name_, "is a PAM file of tuple type '" + Shown(type) +
                                    "', which is no image dibtool reads (BLACKANDWHITE, GRAYSCALE, RGB and their "
                                    "_ALPHA forms are)");
    }

    // A header's text as a message can show it: at most 40 bytes, printable ASCII.
    static std::string Shown(const std::string& text) {
        std::string shown;
        for (const char c : text.substr(0, 40)) shown += c >= ' ' && c <= '~' ? c : '?';
        return text.size() > 40 ? shown + "..." : shown;
    }

    void CheckSizes() const {
        if (header_.width == 0 || header_.height == 0) {
            Fail("its size is " + std::to_string(header_.width) + " x " + std::to_string(header_.height) + " pixels");
        }
        if (header_.maxval == 0 || header_.maxval > kLargestMaxval) {
            Fail("its maxval is " + std::to_string(header_.maxval) + " (1 to 65535 are)");
        }
        if (header_.width > kLargestSide || header_.height > kLargestSide) {
            throw InputError(name_, std::string("is a ") + header_.FormatName() + " of " +
                                        std::to_string(header_.width) + " x " + std::to_string(header_.height) +
                                        " pixels; a DIB has at most 32767 a side");
        }
    }

    Reader& reader_;
    const std::string& name_;
    NetpbmHeader header_;
};

// How the pixels go into the DIB: grey levels as indices (scaled when there are more than 256),
// colour as 24-bit blue, green, red, and anything with alpha as 32-bit blue, green, red, alpha
// under a V5 header, as PNG input with alpha is read.
struct DibLayout {
    WORD bits = 0;
    bool scaled = false;  // grey samples scaled to 0..255 (maxval past 255)
    std::vector<RGBQUAD> table;
    std::size_t stride = 0;

    DWORD HeaderBytes() const { return bits == 32 ? kV5HeaderBytes : sizeof(BITMAPINFOHEADER); }
    std::size_t BitsOffset() const { return HeaderBytes() + sizeof(RGBQUAD) * table.size(); }
};

BYTE Scaled(unsigned sample, unsigned maxval) { return static_cast<BYTE>((sample * 255u + maxval / 2) / maxval); }

DibLayout LayoutFor(const NetpbmHeader& header) {
    DibLayout layout;
    if (header.Alpha()) {
        layout.bits = 32;
    } else if (header.Colour()) {
        layout.bits = 24;
    } else {
        layout.scaled = header.maxval > 255;
        const unsigned levels = layout.scaled ? 256 : header.maxval + 1;
        layout.bits = levels <= 2 ? 1 : levels <= 16 ? 4 : 8;
        for (unsigned i = 0; i < levels; ++i) {
            const BYTE grey = layout.scaled ? static_cast<BYTE>(i) : Scaled(i, header.maxval);
            layout.table.push_back(RGBQUAD{grey, grey, grey, 0});
        }
    }
    layout.stride = static_cast<std::size_t>(RowLength(header.width, layout.bits));
    return layout;
}

OwnedDib AllocateDib(const NetpbmHeader& header, const DibLayout& layout, const std::string& name) {
    if (const std::string tooLarge = BitsOutOfRange(header.width, header.height, layout.bits); !tooLarge.empty()) {
        throw InputError(name, tooLarge);
    }
    const std::size_t size = layout.BitsOffset() + layout.stride * header.height;
    OwnedDib dib(GlobalAlloc(GHND, static_cast<DWORD>(size)));
    const BlockLock lock(dib.Handle());
    BITMAPINFOHEADER* info = lock.Header();
    if (info == nullptr) throw InputError(name, "not enough memory for its bits");
    FillPictureHeader(reinterpret_cast<BYTE*>(info), static_cast<LONG>(header.width), static_cast<LONG>(header.height),
                      layout.bits, layout.table, 0, 0);
    return dib;
}

// One row of samples into the DIB's row: `count` samples of it are there (fewer only in the row
// where a file cut short ends); the pixels without all their samples stay zero.
class RowWriter {
public:
    RowWriter(const NetpbmHeader& header, const DibLayout& layout, const std::string& name)
        : header_(header), layout_(layout), name_(name) {}

    void Write(const std::uint16_t* samples, std::size_t count, BYTE* row) const {
        const std::size_t pixels = std::min<std::size_t>(count / header_.depth, header_.width);
        CheckSamples(samples, pixels * header_.depth);
        if (header_.Alpha()) {
            WriteWithAlpha(samples, pixels, row);
        } else if (header_.Colour()) {
            WriteColour(samples, pixels, row);
        } else {
            WriteGrey(samples, pixels, row);
        }
    }

private:
    void CheckSamples(const std::uint16_t* samples, std::size_t count) const {
        if (header_.maxval == 255 || header_.maxval == kLargestMaxval) return;  // nothing can pass them
        const std::uint16_t* past =
            std::find_if(samples, samples + count, [&](std::uint16_t s) { return s > header_.maxval; });
        if (past == samples + count) return;
        throw InputError(name_, std::string("is a damaged ") + header_.FormatName() + " file: a sample of " +
                                    std::to_string(*past) + " is past its maxval of " + std::to_string(header_.maxval));
    }

    void WriteColour(const std::uint16_t* samples, std::size_t pixels, BYTE* row) const {
        const unsigned maxval = header_.maxval;
        for (std::size_t x = 0; x < pixels; ++x, samples += header_.depth, row += 3) {
            row[0] = maxval == 255 ? static_cast<BYTE>(samples[2]) : Scaled(samples[2], maxval);
            row[1] = maxval == 255 ? static_cast<BYTE>(samples[1]) : Scaled(samples[1], maxval);
            row[2] = maxval == 255 ? static_cast<BYTE>(samples[0]) : Scaled(samples[0], maxval);
        }
    }

    // Grey and alpha, or red, green, blue and alpha, as blue, green, red and alpha bytes.
    void WriteWithAlpha(const std::uint16_t* samples, std::size_t pixels, BYTE* row) const {
        const unsigned maxval = header_.maxval;
        const bool colour = header_.Colour();
        for (std::size_t x = 0; x < pixels; ++x, samples += header_.depth, row += 4) {
            row[0] = Scaled(samples[colour ? 2 : 0], maxval);
            row[1] = Scaled(samples[colour ? 1 : 0], maxval);
            row[2] = Scaled(samples[0], maxval);
            row[3] = Scaled(samples[header_.depth - 1], maxval);
        }
    }

    void WriteGrey(const std::uint16_t* samples, std::size_t pixels, BYTE* row) const {
        const unsigned bits = layout_.bits;
        for (std::size_t x = 0; x < pixels; ++x, samples += header_.depth) {
            unsigned index = header_.Bitmap() ? 1u - *samples : *samples;
            if (layout_.scaled) index = Scaled(index, header_.maxval);
            if (bits == 8) {
                row[x] = static_cast<BYTE>(index);
            } else {
                const unsigned shift = 8 - bits * static_cast<unsigned>(x % (8 / bits) + 1);
                row[x * bits / 8] = static_cast<BYTE>(row[x * bits / 8] | (index << shift));
            }
        }
    }

    const NetpbmHeader& header_;
    const DibLayout& layout_;
    const std::string& name_;
};

// Where the DIB's bits are, bottom row first, and the rows the reader fills top down.
struct Target {
    BYTE* bits;
    std::size_t stride;
    unsigned height;
    BYTE* Row(unsigned y) const { return bits + (height - 1 - y) * stride; }
};

// What reading the pixels found: how many of the samples (or, raw, the bytes) the file lacks.
struct Shortfall {
    std::size_t missing = 0;
    std::size_t declared = 0;
    const char* unit = "bytes";
};

// The raw forms: a PBM's rows packed 8 pixels a byte, high bit first; the others' samples a byte
// each, or two (high byte first) past a maxval of 255.
Shortfall ReadRaw(Reader& reader, const NetpbmHeader& header, const RowWriter& writer, const Target& target) {
    const std::size_t sampleBytes = header.maxval > 255 ? 2 : 1;
    const std::size_t samplesPerRow = std::size_t{header.width} * header.depth;
    const std::size_t rowBytes = header.Bitmap() ? (header.width + 7) / 8 : samplesPerRow * sampleBytes;
    const std::size_t bandRows = std::max<std::size_t>(1, kReadBufferBytes / rowBytes);
    std::vector<std::uint8_t> band(bandRows * rowBytes);
    std::vector<std::uint16_t> samples(samplesPerRow);
    Shortfall shortfall{0, rowBytes * header.height, "bytes"};
    for (unsigned top = 0; top < header.height; top += static_cast<unsigned>(bandRows)) {
        const std::size_t rows = std::min<std::size_t>(bandRows, header.height - top);
        const std::size_t got = reader.Read(band.data(), rows * rowBytes);
        for (std::size_t i = 0; i < rows && i * rowBytes < got; ++i) {
            const std::uint8_t* bytes = band.data() + i * rowBytes;
            const std::size_t have = std::min(rowBytes, got - i * rowBytes);
            std::size_t count = 0;
            if (header.Bitmap()) {
                count = std::min<std::size_t>(header.width, have * 8);
                for (std::size_t x = 0; x < count; ++x)
                    samples[x] = static_cast<std::uint16_t>((unsigned{bytes[x / 8]} >> (7 - x % 8)) & 1u);
            } else if (sampleBytes == 1) {
                count = have;
                std::copy(bytes, bytes + count, samples.begin());
            } else {
                count = have / 2;
                for (std::size_t s = 0; s < count; ++s) {
                    samples[s] = static_cast<std::uint16_t>((bytes[2 * s] << 8) | bytes[2 * s + 1]);
                }
            }
            writer.Write(samples.data(), count, target.Row(top + static_cast<unsigned>(i)));
        }
        if (got < rows * rowBytes) {
            shortfall.missing = shortfall.declared - (top * rowBytes + got);
            return shortfall;
        }
    }
    return shortfall;
}

// The plain forms: samples as decimal numbers between whitespace and comments; a plain PBM's
// digits may also stand together.
class PlainSamples {
public:
    // A stream may take `limit` bytes for its header and samples, no more.
    PlainSamples(Reader& reader, const NetpbmHeader& header, const std::string& name, std::size_t limit)
        : reader_(reader), header_(header), name_(name), limit_(limit) {}

    // The next sample; false at the input's end.
    bool Next(std::uint16_t& sample) {
        SkipSpace();
        const int c = reader_.Peek();
        if (c < 0) return false;
        if (!IsDigit(c)) {
            Fail(std::string("'") + (c >= ' ' && c <= '~' ? static_cast<char>(c) : '?') +
                 "' stands where a sample should");
        }
        if (header_.Bitmap()) {
            reader_.Next();
            if (c > '1') Fail(std::string("a PBM's pixels are 0 and 1, not ") + static_cast<char>(c));
            sample = static_cast<std::uint16_t>(c - '0');
            return true;
        }
        std::uint32_t value = 0;
        while (IsDigit(reader_.Peek())) value = WithDigit(value, reader_.Next());
        if (value > header_.maxval) {
            Fail("a sample of " + std::to_string(value) + " is past its maxval of " + std::to_string(header_.maxval));
        }
        sample = static_cast<std::uint16_t>(value);
        return true;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw InputError(name_, std::string("is a damaged ") + header_.FormatName() + " file: " + why);
    }
    void SkipSpace() {
        for (int c = reader_.Peek(); c == '#' || IsSpace(c); c = reader_.Peek()) {
            if (reader_.Position() > limit_) {
                throw InputError(name_, "goes on past the " + std::to_string(limit_) + " bytes a plain " +
                                            header_.FormatName() + " of its size may take (" +
                                            std::to_string(kPlainBytesPerSample) + " a sample and 1 MiB)");
            }
            if (c == '#') {
                for (int d = reader_.Next(); d >= 0 && d != '\n' && d != '\r';) d = reader_.Next();
            } else {
                reader_.Next();
            }
        }
    }

    Reader& reader_;
    const NetpbmHeader& header_;
    const std::string& name_;
    std::size_t limit_;
};

Shortfall ReadPlain(Reader& reader, const NetpbmHeader& header, const RowWriter& writer, const Target& target,
                    const std::string& name) {
    const std::size_t samplesPerRow = std::size_t{header.width} * header.depth;
    std::vector<std::uint16_t> samples(samplesPerRow);
    // A stream of whitespace after a plain header would be read for ever: a stream may take far
    // more than any writer's layout of its samples, and no more.
    const std::size_t limit =
        reader.Streamed() ? header.raster_at + kStreamSlackBytes + kPlainBytesPerSample * samplesPerRow * header.height
                          : SIZE_MAX;
    PlainSamples plain(reader, header, name, limit);
    Shortfall shortfall{0, samplesPerRow * header.height, "samples"};
    for (unsigned y = 0; y < header.height; ++y) {
        std::size_t count = 0;
        while (count < samplesPerRow && plain.Next(samples[count])) ++count;
        writer.Write(samples.data(), count, target.Row(y));
        if (count < samplesPerRow) {
            shortfall.missing = shortfall.declared - (y * samplesPerRow + count);
            return shortfall;
        }
    }
    return shortfall;
}

// A raw file's length tells before anything is allocated whether it holds its pixels.
void CheckFileHoldsPixels(const Input& input, const NetpbmHeader& header, const std::string& name) {
    const std::optional<std::size_t> length = input.Length();
    if (!length || header.Plain()) return;
    const std::size_t rowBytes = header.Bitmap()
                                     ? (header.width + 7) / 8
                                     : std::size_t{header.width} * header.depth * (header.maxval > 255 ? 2 : 1);
    const std::size_t declared = rowBytes * header.height;
    const std::size_t available = *length > header.raster_at ? *length - header.raster_at : 0;
    if (available < declared) {
        throw InputError(name, "is cut short: " + std::to_string(declared - available) + " of its " +
                                   std::to_string(declared) +
                                   " bytes of pixels are missing (--lenient reads them as zero)");
    }
}

// The header, leaving the reader at the pixels.
NetpbmHeader ParseHeader(Reader& reader, const Input& input, const std::string& name, bool lenient) {
    const NetpbmHeader header = HeaderParser(reader, name).Parse();
    if (!lenient) CheckFileHoldsPixels(input, header, name);
    return header;
}

}  // namespace

const char* NetpbmHeader::FormatName() const {
    switch (format) {
        case '1':
        case '4': return "PBM";
        case '2':
        case '5': return "PGM";
        case '3':
        case '6': return "PPM";
        default: return "PAM";
    }
}

bool IsNetpbm(const Bytes& bytes) {
    return bytes.size() >= kNetpbmSignatureBytes && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           IsSpace(bytes[2]);
}

NetpbmHeader ReadNetpbmHeader(Input& input, const std::string& name, bool lenient) {
    Reader reader(input);
    return ParseHeader(reader, input, name, lenient);
}

OwnedDib DibFromNetpbm(Input& input, const std::string& name, bool lenient) {
    Reader reader(input);
    const NetpbmHeader header = ParseHeader(reader, input, name, lenient);
    const DibLayout layout = LayoutFor(header);
    OwnedDib dib = AllocateDib(header, layout, name);
    Shortfall shortfall;
    {
        const BlockLock lock(dib.Handle());
        BYTE* bits = static_cast<BYTE*>(lock.Address()) + layout.BitsOffset();
        const Target target{bits, layout.stride, header.height};
        const RowWriter writer(header, layout, name);
        shortfall =
            header.Plain() ? ReadPlain(reader, header, writer, target, name) : ReadRaw(reader, header, writer, target);
    }
    if (shortfall.missing != 0) {
        const std::string cut = "is cut short: " + std::to_string(shortfall.missing) + " of its " +
                                std::to_string(shortfall.declared) + " " + shortfall.unit + " of pixels are missing";
        if (!lenient) throw InputError(name, cut + " (--lenient reads them as zero)");
        Note(name + ": " + cut + "; the missing pixels are zero");
    }
    const std::size_t described = reader.Position();
    if (input.IsStream() && !input.EndsWithin(kStreamSlackBytes - std::min(kStreamSlackBytes, reader.Buffered()))) {
        throw InputError(name, "goes on past the " + std::to_string(described) +
                                   " bytes its header describes (a stream may end at most 1 MiB behind its pixels)");
    }
    return dib;
}

}  // namespace dibtool
