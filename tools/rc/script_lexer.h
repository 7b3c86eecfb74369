// Tokens of a resource script and of the headers it includes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rc {

enum class TokenKind : std::uint8_t {
    Word,    // a name or keyword: letters, digits and '_', not starting with a digit
    Number,  // decimal or 0x hexadecimal, at most 32 bits, with optional L and U suffixes
    String,  // a "quoted" string, escapes resolved
    Comma,
    Bar,         // '|'
    BlockBegin,  // '{'
    BlockEnd,    // '}'
    Directive,   // a whole '#' line; text holds what follows the '#'
    Other,       // any other character
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    std::uint32_t number = 0;
    bool is_long = false;  // a number written with an L suffix
    int line = 0;
};

// Splits `text` into tokens; the last one is End. Comments are dropped. A '#' that is the first
// character of a line (after blanks) makes that line one Directive token. Throws CompileError
// naming `file_name` for an unterminated string or comment and for a malformed or too large number.
std::vector<Token> Tokenize(std::string_view text, const std::string& fileName, int firstLine = 1);

// As Tokenize, for a C or C++ header of which only the '#' lines matter: a malformed number or an
// unterminated string outside them gives an Other token instead of an error.
std::vector<Token> TokenizeHeader(std::string_view text, const std::string& fileName);

// What a token looks like in a message.
std::string Describe(const Token& token);

}  // namespace rc
