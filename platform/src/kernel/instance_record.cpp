// The record text: a magic line, then one "key value" line per field and one "class FIELD..."
// line per class. Fields are tokens: printable ASCII without spaces, anything else (and '%') as
// %XX, "-" for the empty text.
#include "kernel/instance_record.h"

namespace platform::kernel {
namespace {

// ParseRecord compares the whole first line with this text, so a record with any other number
// after the name is refused, and EarliestShared deletes the files of records that do not parse.
constexpr std::string_view kMagic = "p16-instance 1";

// Spaces and line ends must be escaped because ParseRecord splits the text at them before it
// decodes anything. "a b" becomes "a%20b" and "%" becomes "%25". A text that is just "-" becomes
// "%2D", since the bare dash already stands for the empty text; a dash within a longer text stays
// as it is.
std::string Encode(std::string_view text) {
    if (text.empty()) return "-";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // char may be signed: without the cast a byte such as 0xE9 could be negative, and the
        // shift below would index outside kHex. As unsigned it gives "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%' && !(c == '-' && text.size() == 1)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Takes upper case only, as Encode writes it, so "%2f" is refused where "%2F" gives a slash. -1
// marks any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The inverse of Encode, though it also takes escapes that Encode would not write, such as "%41"
// for "A". An empty token comes from two spaces in a row or one at a line's end and is refused,
// because an empty text is written "-".
std::optional<std::string> Decode(std::string_view token) {
    if (token == "-") return std::string();
    if (token.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto byte = static_cast<unsigned char>(token[i]);
        if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;  // written only as %XX
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        // i is below the size here, so the subtraction cannot wrap. A token ending in "%4" leaves
        // 2 characters and is refused before token[i + 2] is read.
        if (token.size() - i < 3) return std::nullopt;  // '%' and two hex digits
        const int high = HexDigit(token[i + 1]);
        const int low = HexDigit(token[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The limit counts decoded bytes: 255 escaped bytes fill 765 characters of the token and still
    // pass.
    if (out.size() > kLongestName) return std::nullopt;
    return out;
}

// Every part, empty ones too: n separators give n + 1 parts.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    // The parts are views into the caller's text, which must outlive them.
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// tokens[0] is the word "class" itself, so 2 to 17 tokens mean 1 to 16 fields. The fields are
// gathered apart and reach the record only once all of them have decoded.
bool ParseClass(const std::vector<std::string_view>& tokens, InstanceRecord& record) {
    if (tokens.size() < 2 || tokens.size() - 1 > kMostClassFields || record.classes.size() >= kMostClasses)
        return false;
    std::vector<std::string> fields;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::optional<std::string> field = Decode(tokens[i]);
        if (!field) return false;
        fields.push_back(std::move(*field));
    }
    record.classes.push_back(std::move(fields));
    return true;
}

// Split gives at least one part, so tokens[0] exists even for an empty line, which then fails the
// size check. `seen` carries one bit per single-value key from line to line; class lines may
// repeat and set no bit.
bool ParseField(const std::vector<std::string_view>& tokens, InstanceRecord& record, unsigned& seen) {
    const std::string_view key = tokens[0];
    if (key == "class") return ParseClass(tokens, record);
    if (tokens.size() != 2) return false;
    const auto once = [&](unsigned bit) {
        if ((seen & bit) != 0) return false;
        seen |= bit;
        return true;
    };
    if (key == "pid") {
        const auto pid = ParseDecimal<long>(tokens[1]);
        // ParseDecimal takes a minus sign for a signed type, so the sign is checked here.
        // IsRunning passes the pid to kill, where zero and negative values address process groups.
        if (!once(1) || !pid || *pid <= 0) return false;
        record.pid = *pid;
    } else if (key == "start") {
        const auto start = ParseDecimal<std::uint64_t>(tokens[1]);
        if (!once(2) || !start) return false;
        record.start_time = *start;
    } else if (key == "display" || key == "module") {
        const auto text = Decode(tokens[1]);
        if (!once(key == "display" ? 4 : 8) || !text) return false;
        (key == "display" ? record.display : record.module) = *text;
    } else if (key == "shared") {
        if (!once(16) || (tokens[1] != "0" && tokens[1] != "1")) return false;
        record.shared = tokens[1] == "1";
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The order of the lines is fixed here, but ParseRecord takes them in any order after the magic
// line. The text reads back as an equal record as long as the record keeps within the parser's
// limits.
std::string FormatRecord(const InstanceRecord& record) {
    std::string text(kMagic);
    text += "\npid " + std::to_string(record.pid);
    text += "\nstart " + std::to_string(record.start_time);
    text += "\ndisplay " + Encode(record.display);
    text += "\nmodule " + Encode(record.module);
    text += std::string("\nshared ") + (record.shared ? "1" : "0");
    for (const std::vector<std::string>& fields : record.classes) {
        text += "\nclass";
        for (const std::string& field : fields) {
            text += ' ';
            text += Encode(field);
        }
    }
    return text + "\n";
}

std::optional<InstanceRecord> ParseRecord(std::string_view text) {
    // The final newline shows that the last line is complete. It is taken off before the split,
    // which would otherwise yield an empty last line that ParseField refuses.
    if (text.size() > kLargestRecordBytes || !text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    const std::vector<std::string_view> lines = Split(text, '\n');
    if (lines.empty() || lines.front() != kMagic) return std::nullopt;
    InstanceRecord record;
    unsigned seen = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!ParseField(Split(lines[i], ' '), record, seen)) return std::nullopt;
    }
    constexpr unsigned kEveryField = 1 | 2 | 4 | 8 | 16;
    // The five bits add up to 31. A record without its "shared" line reaches only 15 and is
    // refused, while one without classes passes.
    if (seen != kEveryField) return std::nullopt;
    return record;
}

}  // namespace platform::kernel
