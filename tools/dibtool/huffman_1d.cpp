// OS/2's Huffman 1D bitmaps: the modified Huffman run-length code of group 3 fax, one row per line.
#include "huffman_1d.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace dibtool {
namespace {

// The codes as the fax standard lists them, in order of the run lengths they stand for:
// terminating codes for 0 to 63, make-up codes for 64 to 1728 by 64, and the make-up codes for
// 1792 to 2560 that both colours share.
constexpr std::string_view kWhiteTerminating[] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};
constexpr std::string_view kWhiteMakeUp[] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",  "01101000",
    "01100111",  "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
    "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};
constexpr std::string_view kBlackTerminating[] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
};
constexpr std::string_view kBlackMakeUp[] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101",
};
constexpr std::string_view kSharedMakeUp[] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111",
};

// The longest code; an end-of-line code is 11 zeros or more and a one.
constexpr unsigned kLongestCode = 13;
constexpr unsigned kEndOfLineZeros = 11;

// What the next kLongestCode bits start with: the code's length (0: no code) and its run.
struct Entry {
    std::uint8_t length = 0;
    std::uint16_t run = 0;
};
using Table = std::array<Entry, std::size_t{1} << kLongestCode>;

void Enter(Table& table, std::string_view code, unsigned run) {
    unsigned bits = 0;
    for (const char bit : code) bits = (bits << 1) | (bit == '1' ? 1u : 0u);
    const unsigned spare = kLongestCode - static_cast<unsigned>(code.size());
    for (unsigned tail = 0; tail < (1u << spare); ++tail) {
        table[(bits << spare) | tail] = Entry{static_cast<std::uint8_t>(code.size()), static_cast<std::uint16_t>(run)};
    }
}

Table MakeTable(std::span<const std::string_view> terminating, std::span<const std::string_view> makeUp) {
    Table table{};
    for (std::size_t run = 0; run < terminating.size(); ++run)
        Enter(table, terminating[run], static_cast<unsigned>(run));
    for (std::size_t i = 0; i < makeUp.size(); ++i) Enter(table, makeUp[i], static_cast<unsigned>(64 * (i + 1)));
    for (std::size_t i = 0; i < std::size(kSharedMakeUp); ++i) {
        Enter(table, kSharedMakeUp[i], static_cast<unsigned>(1792 + 64 * i));
    }
    return table;
}

const Table& WhiteCodes() {
    static const Table table = MakeTable(kWhiteTerminating, kWhiteMakeUp);
    return table;
}
const Table& BlackCodes() {
    static const Table table = MakeTable(kBlackTerminating, kBlackMakeUp);
    return table;
}

// The code's bits, high bit first.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> code) : code_(code), length_(code.size() * 8) {}
    // The next `count` bits; past the code's end they read as zeros.
    unsigned Peek(unsigned count) const {
        unsigned bits = 0;
        for (unsigned i = 0; i < count; ++i) bits = (bits << 1) | Bit(position_ + i);
        return bits;
    }
    void Skip(std::size_t count) { position_ += count; }
    // The zeros from here on; `toEnd` when they run to the code's end.
    std::size_t ZerosAhead(bool& toEnd) const {
        std::size_t at = position_;
        while (at < length_ && Bit(at) == 0) ++at;
        toEnd = at >= length_;
        return at - position_;
    }

private:
    unsigned Bit(std::size_t at) const { return at < length_ ? (unsigned{code_[at / 8]} >> (7 - at % 8)) & 1u : 0u; }
    std::span<const std::uint8_t> code_;
    std::size_t length_;
    std::size_t position_ = 0;
};

enum class Ahead { CodeEnds, EndOfLine, Code };

// What comes next: the code's end (nothing but fill zeros left), an end-of-line code (11 zeros or
// more and a one, which it skips), or a run's code.
Ahead SkipEndOfLine(BitReader& bits) {
    bool toEnd = false;
    const std::size_t zeros = bits.ZerosAhead(toEnd);
    if (toEnd) return Ahead::CodeEnds;
    if (zeros < kEndOfLineZeros) return Ahead::Code;
    bits.Skip(zeros + 1);
    return Ahead::EndOfLine;
}

void SetBlack(std::uint8_t* row, int from, int count) {
    for (int x = from; x < from + count; ++x) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
}

enum class LineEnd { Full, Early, Damaged, CodeEnded };

// Decodes one line into `row`: runs until the row is full or an end-of-line code comes.
LineEnd DecodeLine(BitReader& bits, std::uint8_t* row, int width) {
    bool black = false;
    bool makeUp = false;  // a make-up code is followed by a terminating code of the same colour
    for (int x = 0; x < width || makeUp;) {
        const Ahead ahead = SkipEndOfLine(bits);
        if (ahead == Ahead::CodeEnds) return LineEnd::CodeEnded;
        if (ahead == Ahead::EndOfLine) return LineEnd::Early;
        const Entry entry = (black ? BlackCodes() : WhiteCodes())[bits.Peek(kLongestCode)];
        if (entry.length == 0 || entry.run > width - x) return LineEnd::Damaged;
        bits.Skip(entry.length);
        if (black) SetBlack(row, x, entry.run);
        x += entry.run;
        makeUp = entry.run >= 64;
        if (!makeUp) black = !black;
    }
    return LineEnd::Full;
}

}  // namespace

HuffmanResult DecodeHuffman1D(std::span<const std::uint8_t> code, VariantDib& dib, int& row) {
    BitReader bits(code);
    for (row = 0; row < dib.Height(); ++row) {
        Ahead ahead = SkipEndOfLine(bits);
        while (ahead == Ahead::EndOfLine) ahead = SkipEndOfLine(bits);
        if (ahead == Ahead::CodeEnds) return HuffmanResult::Whole;
        switch (DecodeLine(bits, dib.Row(row), dib.Width())) {
            case LineEnd::Damaged: return HuffmanResult::Damaged;
            case LineEnd::CodeEnded: return HuffmanResult::Whole;
            case LineEnd::Full:
            case LineEnd::Early: break;
        }
    }
    return HuffmanResult::Whole;
}

}  // namespace dibtool
