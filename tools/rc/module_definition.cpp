// The module definition parser: one statement a line, EXPORTS followed by its entries, ';' comments.
#include <algorithm>
#include <cctype>

#include "byte_text_utils.h"
#include "rc_compiler.h"

namespace rc {
namespace {

// Turns the text of a module definition into a ModuleDefinition. DefinitionParser::Run cuts the
// text into lines, SplitLine turns a line into tokens, and ReadLine picks a reader by the first
// word. The readers fill the shared module_, while in_exports_ carries from line to line whether a
// line that starts with no keyword is an export entry. Errors are thrown as CompileError with the
// current line, so a partly filled result never reaches the caller.
struct DefToken {
    std::string text;
    // Set for text that stood in quotes, which keeps it from being read as a statement keyword or
    // as the '=' of an export: within EXPORTS, a quoted "DATA" is a name.
    bool quoted = false;
};

// '\n' is absent because Run has already split at it; '\r' is here so that lines ending in CR LF
// read the same as others.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsSingle(char c) { return c == '@' || c == '='; }

// An identifier of C++: letters, digits and '_', not starting with a digit.
bool IsFunctionName(std::string_view name) {
    const auto word = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; };
    return !name.empty() && std::isdigit(static_cast<unsigned char>(name.front())) == 0 &&
           std::all_of(name.begin(), name.end(), word);
}

class DefinitionParser {
public:
    // Only a reference to the name is kept, so the string must outlive the parser.
    explicit DefinitionParser(const std::string& fileName) : file_(fileName) {}

    ModuleDefinition Run(std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            // On a last line without '\n', find gives npos and min turns it into the text's size;
            // start then becomes size + 1 and ends the loop. Empty text still counts as one empty
            // line.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            ++line_;
            ReadLine(SplitLine(text.substr(start, end - start)));
            start = end + 1;
        }
        // NAME is the one statement that must be present. The test comes after the whole text, so
        // it may stand on any line.
        if (module_.name.empty()) throw CompileError(file_, 0, "the module definition has no NAME statement");
        // The result is moved out, so a parser object serves for a single Run.
        return std::move(module_);
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw CompileError(file_, line_, message); }

    std::vector<DefToken> SplitLine(std::string_view line) const {
        std::vector<DefToken> tokens;
        std::size_t pos = 0;
        while (pos < line.size()) {
            const char c = line[pos];
            // A ';' inside quotes does not get here, because ReadQuoted consumes it with the
            // string.
            if (c == ';') break;
            if (IsSeparator(c)) {
                ++pos;
            } else if (c == '\'' || c == '"') {
                tokens.push_back(ReadQuoted(line, pos));
            } else if (IsSingle(c)) {
                tokens.push_back(DefToken{std::string(1, c), false});
                ++pos;
            } else {
                const std::size_t begin = pos;
                // A word ends at any character that the branches above handle, so name=func@2
                // needs no blanks and gives five tokens: name, =, func, @ and 2.
                while (pos < line.size() && !IsSeparator(line[pos]) && !IsSingle(line[pos]) && line[pos] != ';' &&
                       line[pos] != '\'' && line[pos] != '"') {
                    ++pos;
                }
                tokens.push_back(DefToken{std::string(line.substr(begin, pos - begin)), false});
            }
        }
        return tokens;
    }

    // A string in ' or " quotes; the quote doubled stands for itself.
    DefToken ReadQuoted(std::string_view line, std::size_t& pos) const {
        const char quote = line[pos++];
        DefToken token{"", true};
        while (true) {
            if (pos >= line.size()) Fail("unterminated string");
            const char c = line[pos++];
            if (c == quote) {
                // Two quotes in a row add one quote character and the string goes on; a single one
                // ends it. So 'it''s' gives it's.
                if (pos >= line.size() || line[pos] != quote) break;
                ++pos;
            }
            token.text += c;
        }
        return token;
    }

    void ReadLine(const std::vector<DefToken>& tokens) {
        if (tokens.empty()) return;
        // A quoted first word gives an empty keyword, which matches no statement, so the line is
        // an export entry or an error.
        const std::string keyword = tokens[0].quoted ? "" : Upper(tokens[0].text);
        if (keyword == "NAME")
            ReadName(tokens);
        else if (keyword == "DESCRIPTION")
            ReadDescription(tokens);
        else if (keyword == "EXETYPE")
            ReadExeType(tokens);
        else if (keyword == "CODE")
            in_exports_ = false;  // segment attributes mean nothing here
        else if (keyword == "DATA")
            ReadData(tokens);
        else if (keyword == "HEAPSIZE")
            module_.heap_size = ReadSize(tokens);
        else if (keyword == "STACKSIZE")
            module_.stack_size = ReadSize(tokens);
        else if (keyword == "EXPORTS")
            ReadExportsStart(tokens);
        else if (in_exports_)
            ReadExport(tokens, 0);
        else
            Fail("unknown statement '" + tokens[0].text + "'");
    }

    void ReadName(const std::vector<DefToken>& tokens) {
        in_exports_ = false;
        if (tokens.size() < 2) Fail("NAME needs a module name");
        module_.name = tokens[1].text;
    }

    void ReadDescription(const std::vector<DefToken>& tokens) {
        in_exports_ = false;
        if (tokens.size() != 2 || !tokens[1].quoted) Fail("DESCRIPTION needs one quoted string");
        module_.description = tokens[1].text;
    }

    // EXETYPE WINDOWS [major[.minor]]: "3.1" and "3.10" both mean 3.10.
    void ReadExeType(const std::vector<DefToken>& tokens) {
        in_exports_ = false;
        if (tokens.size() < 2 || Upper(tokens[1].text) != "WINDOWS") Fail("only EXETYPE WINDOWS is supported");
        if (tokens.size() > 3) Fail("unexpected '" + tokens[3].text + "' after the Windows version");
        if (tokens.size() == 3) module_.windows_version = ParseWindowsVersion(tokens[2].text);
    }

    std::uint16_t ParseWindowsVersion(const std::string& text) const {
        const std::size_t dot = text.find('.');
        const std::string major = text.substr(0, dot);
        std::string minor = dot == std::string::npos ? "0" : text.substr(dot + 1);
        // A one-digit minor counts as tenths: "3.1" gets minor "10" and the result 0x030A. "3"
        // alone gets "00" and gives 0x0300, while "3." has an empty minor and is refused below.
        if (minor.size() == 1) minor += '0';
        const auto allDigits = [](const std::string& part) {
            return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // The length of major is tested before its stoi, which would throw out_of_range on a long
        // run of digits; || stops at the first test that holds.
        if (!allDigits(major) || !allDigits(minor) || major.size() > 3 || minor.size() > 2 || std::stoi(major) > 255) {
            Fail("bad Windows version '" + text + "'");
        }
        return static_cast<std::uint16_t>((std::stoi(major) << 8) | std::stoi(minor));
    }

    void ReadData(const std::vector<DefToken>& tokens) {
        in_exports_ = false;
        // Other words are passed over. When several of these appear the last one decides, and a
        // line with none of them leaves the setting as it was.
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string word = Upper(tokens[i].text);
            if (word == "MULTIPLE")
                module_.data_per_instance = true;
            else if (word == "SINGLE" || word == "NONE")
                module_.data_per_instance = false;
        }
    }

    std::uint16_t ReadSize(const std::vector<DefToken>& tokens) {
        in_exports_ = false;
        if (tokens.size() != 2) Fail(tokens[0].text + " needs one number");
        return ParseNumber(tokens[1].text);
    }

    // Decimal or 0x hexadecimal, 16 bits.
    std::uint16_t ParseNumber(const std::string& text) const {
        // Something must follow the prefix for the number to be hexadecimal; "0x" alone is read as
        // decimal and fails at the 'x'.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        std::uint32_t value = 0;
        for (const char c : digits) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c)) != 0
                                  ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                                  : -1;
            if (digit < 0) Fail("bad number '" + text + "'");
            value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
            // Tested after each digit, so value is at most 65535 * 16 + 15 at this point and
            // cannot overflow its 32 bits.
            if (value > 0xFFFF) Fail("number does not fit in 16 bits: '" + text + "'");
        }
        if (digits.empty()) Fail("bad number '" + text + "'");
        return static_cast<std::uint16_t>(value);
    }

    void ReadExportsStart(const std::vector<DefToken>& tokens) {
        in_exports_ = true;
        // The first entry may share the line with EXPORTS, in which case it begins at token 1.
        if (tokens.size() > 1) ReadExport(tokens, 1);
    }

    // name[=function] @ordinal [RESIDENTNAME] [NODATA]
    void ReadExport(const std::vector<DefToken>& tokens, std::size_t at) {
        // The function is the exported name until an '=' replaces it: Paint=DoPaint @3 gives the
        // name Paint, the function DoPaint and the ordinal 3.
        Export entry{tokens[at].text, 0, tokens[at].text};
        std::size_t next = at + 1;
        if (next < tokens.size() && tokens[next].text == "=" && !tokens[next].quoted) {
            if (next + 1 >= tokens.size()) Fail("expected a function name after '='");
            entry.function = tokens[next + 1].text;
            next += 2;
        }
        // Only the function has to be a C++ name, because the generated source declares it; the
        // exported name may hold other characters.
        if (!IsFunctionName(entry.function)) Fail("'" + entry.function + "' is not a name a C++ program can define");
        if (next >= tokens.size() || tokens[next].text != "@") Fail("export '" + entry.name + "' needs an @ordinal");
        if (next + 1 >= tokens.size()) Fail("expected an ordinal after '@'");
        entry.ordinal = ParseNumber(tokens[next + 1].text);
        if (entry.ordinal == 0) Fail("ordinal 0 is not allowed");
        for (std::size_t i = next + 2; i < tokens.size(); ++i) {
            const std::string word = Upper(tokens[i].text);
            if (word != "RESIDENTNAME" && word != "NODATA") Fail("unexpected '" + tokens[i].text + "' in an export");
        }
        // The list holds the entries of all EXPORTS lines so far, so a repeat is found even when
        // other statements stand between.
        for (const Export& existing : module_.exports) {
            if (existing.ordinal == entry.ordinal)
                Fail("ordinal " + std::to_string(entry.ordinal) + " is exported twice");
            if (existing.name == entry.name) Fail("'" + entry.name + "' is exported twice");
        }
        module_.exports.push_back(std::move(entry));
    }

    const std::string& file_;
    int line_ = 0;
    // Set by EXPORTS and cleared by every other statement, so entries after such a statement need
    // a new EXPORTS line.
    bool in_exports_ = false;
    ModuleDefinition module_;
};

}  // namespace

ModuleDefinition ParseModuleDefinition(std::string_view text, const std::string& fileName) {
    return DefinitionParser(fileName).Run(text);
}

ModuleDefinition ParseModuleDefinitionFile(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = ReadInputFile(path, path.filename().string(), 0);
    // The temporary file name lives until the end of this full expression, which covers the parser
    // that refers to it.
    return ParseModuleDefinition(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 path.filename().string());
}

}  // namespace rc
