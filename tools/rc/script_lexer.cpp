// The tokenizer of resource scripts: words, numbers, strings, punctuation and '#' lines.
#include "script_lexer.h"

#include <algorithm>
#include <cctype>

#include "rc_compiler.h"

namespace rc {
namespace {

// Turns script or header text into a token list in one forward pass with a single cursor, pos_.
// Run alternates between skipping blanks and comments and reading one token, and the skipping step
// reports whether the cursor is still at the start of a line, which decides if '#' opens a
// directive. The first character of a token selects the reader, and each reader leaves pos_ just
// past what it used. Newlines are counted in line_ only while skipping, so readers leave a line's
// '\n' unread. The strict flag decides whether bad numbers and unclosed strings throw or become
// Other tokens.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
// The cast to unsigned char is needed because the <cctype> functions are undefined for negative
// values, which a plain char above 0x7F can have.
bool IsWordChar(char c) { return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }
// '\n' is left out on purpose: it has to reach the branch that counts lines and sets atLineStart.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above both bases, so one "less than base" test ends a number at any non-digit. In base
    // 10, 'a' gives 10 and ends it too.
    return 99;
}

class Lexer {
public:
    Lexer(std::string_view text, const std::string& fileName, int firstLine, bool strict)
        : text_(text), file_(fileName), line_(firstLine), strict_(strict) {}

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        bool atLineStart = true;
        while (true) {
            // Must come before the end test, since trailing blanks and comments may use up the
            // rest of the text.
            atLineStart = SkipBlanksAndComments(atLineStart);
            if (pos_ >= text_.size()) break;
            if (atLineStart && text_[pos_] == '#') {
                tokens.push_back(ReadDirective());
            } else {
                tokens.push_back(ReadToken());
            }
            atLineStart = false;
        }
        // The end is reported on the last line that has text, not on the empty one after it.
        const bool endsWithNewline = !text_.empty() && text_.back() == '\n';
        tokens.push_back(Token{TokenKind::End, "", 0, false, endsWithNewline ? line_ - 1 : line_});
        return tokens;
    }

private:
    // Takes the line explicitly because a construct is reported where it started, which may be
    // before line_. Being noreturn, it lets callers go on as if the condition had been ruled out.
    [[noreturn]] void Fail(int line, const std::string& message) const { throw CompileError(file_, line, message); }

    // Gives '\0' past the end, so lookahead needs no bounds check of its own.
    char At(std::size_t offset) const { return pos_ + offset < text_.size() ? text_[pos_ + offset] : '\0'; }

    // Returns whether the next character starts a line (nothing but blanks and comments before it).
    bool SkipBlanksAndComments(bool atLineStart) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                atLineStart = true;
            } else if (IsBlank(c)) {
                ++pos_;
            } else if (c == '/' && At(1) == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else if (c == '/' && At(1) == '*') {
                SkipBlockComment();
            } else {
                break;
            }
        }
        return atLineStart;
    }

    void SkipBlockComment() {
        const int startLine = line_;
        const std::size_t close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) Fail(startLine, "unterminated comment");
        for (std::size_t i = pos_; i < close; ++i) {
            if (text_[i] == '\n') ++line_;
        }
        pos_ = close + 2;
    }

    Token ReadDirective() {
        // On a last line without '\n', find gives npos and min turns it into the text size.
        // Comments and a trailing '\r' stay in the directive's text.
        const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
        Token token{TokenKind::Directive, std::string(text_.substr(pos_ + 1, end - pos_ - 1)), 0, false, line_};
        pos_ = end;
        return token;
    }

    Token ReadToken() {
        const char c = text_[pos_];
        if (IsWordStart(c)) return ReadWord();
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) return ReadNumber();
        if (c == '"') return ReadString();
        // Advancing before the switch guarantees progress, so an unknown character cannot stall
        // Run.
        ++pos_;
        switch (c) {
            case ',': return Punctuation(TokenKind::Comma, c);
            case '|': return Punctuation(TokenKind::Bar, c);
            case '{': return Punctuation(TokenKind::BlockBegin, c);
            case '}': return Punctuation(TokenKind::BlockEnd, c);
            default: return Punctuation(TokenKind::Other, c);
        }
    }

    Token Punctuation(TokenKind kind, char c) const { return Token{kind, std::string(1, c), 0, false, line_}; }

    Token ReadWord() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
        return Token{TokenKind::Word, std::string(text_.substr(start, pos_ - start)), 0, false, line_};
    }

    Token ReadNumber() {
        const std::size_t start = pos_;
        unsigned base = 10;
        // Only an x prefix changes the base: 010 is read as ten.
        if (text_[pos_] == '0' && (At(1) == 'x' || At(1) == 'X')) {
            base = 16;
            pos_ += 2;
        }
        const std::size_t digitsStart = pos_;
        std::uint64_t value = 0;
        while (pos_ < text_.size() && DigitValue(text_[pos_]) < static_cast<int>(base)) {
            value = value * base + static_cast<unsigned>(DigitValue(text_[pos_]));
            // Checked after every digit, so value is at most 32 bits wide before each step and the
            // 64-bit product cannot wrap. 4294967295 passes; 4294967296 stops at its last digit.
            if (value > 0xFFFFFFFFu) {
                if (!strict_) return SkipMalformed(start);
                Fail(line_, "number too large: " + Spelling(start));
            }
            ++pos_;
        }
        // L marks a 32-bit value; U, as C headers write it, changes nothing here.
        bool isLong = false;
        while (At(0) == 'L' || At(0) == 'l' || At(0) == 'U' || At(0) == 'u') {
            isLong = isLong || At(0) == 'L' || At(0) == 'l';
            ++pos_;
        }
        // A word character left over means the run is no number: 12ab stops at 'a' with value 12
        // and is rejected whole instead of splitting into 12 and ab.
        if (pos_ == digitsStart || (pos_ < text_.size() && IsWordChar(text_[pos_]))) {
            if (!strict_) return SkipMalformed(start);
            Fail(line_, "bad number: " + Spelling(start));
        }
        return Token{TokenKind::Number, std::string(text_.substr(start, pos_ - start)),
                     static_cast<std::uint32_t>(value), isLong, line_};
    }

    // Outside the directives of an included header, C++ text that is no script token is passed over.
    Token SkipMalformed(std::size_t start) {
        // Rewinds to the first digit so that the entire run becomes one token; that digit is a
        // word character, so at least one is consumed.
        pos_ = start;
        while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
        return Token{TokenKind::Other, std::string(text_.substr(start, pos_ - start)), 0, false, line_};
    }

    // The whole word-like run from `start`, for messages.
    std::string Spelling(std::size_t start) const {
        std::size_t end = start;
        while (end < text_.size() && IsWordChar(text_[end])) ++end;
        std::string spelling(1, '\'');
        spelling.append(text_.substr(start, end - start));
        spelling.push_back('\'');
        return spelling;
    }

    Token ReadString() {
        const int startLine = line_;
        std::string value;
        ++pos_;
        while (true) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') {
                // The newline stays unread for the skipping step to count, and the text gathered
                // so far becomes the token.
                if (!strict_) return Token{TokenKind::Other, value, 0, false, startLine};
                Fail(startLine, "unterminated string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                // A quote closes the string unless another follows directly: "a""b" yields a"b,
                // while "" alone is empty.
                if (At(0) != '"') break;
                value += '"';  // "" inside a string stands for one quote
                ++pos_;
            } else if (c == '\\' && pos_ < text_.size() && text_[pos_] != '\n') {
                value += Escape(text_[pos_++]);
            } else {
                value += c;
            }
        }
        return Token{TokenKind::String, value, 0, false, startLine};
    }

    // Only the common escapes are known; any other backslash stays as written, so that paths keep it.
    std::string Escape(char c) const {
        switch (c) {
            case 'n': return "\n";
            case 't': return "\t";
            case 'r': return "\r";
            // Built by count, because the literal "\0" would convert to an empty string.
            case '0': return std::string(1, '\0');
            case '\\': return "\\";
            case '"': return "\"";
            default: return std::string{'\\', c};
        }
    }

    std::string_view text_;
    // A reference, like the view in text_: both must outlive the Lexer.
    const std::string& file_;
    int line_;
    bool strict_;
    std::size_t pos_ = 0;
};

}  // namespace

// Tokens own copies of their text, so the result may outlive `text`.
std::vector<Token> Tokenize(std::string_view text, const std::string& fileName, int firstLine) {
    return Lexer(text, fileName, firstLine, true).Run();
}

std::vector<Token> TokenizeHeader(std::string_view text, const std::string& fileName) {
    return Lexer(text, fileName, 1, false).Run();
}

std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End: return "the end of the file";
        // Escapes are already resolved here, so the message can differ from the source spelling.
        case TokenKind::String: return "string \"" + token.text + "\"";
        case TokenKind::Directive: return "'#" + token.text + "'";
        default: return "'" + token.text + "'";
    }
}

}  // namespace rc
