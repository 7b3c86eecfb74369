// The resource script compiler: symbols, statements and their resources.
#include <map>

#include "byte_text_utils.h"
#include "icon_file.h"
#include "platform/kernel.h"
#include "rc_compiler.h"
#include "script_lexer.h"
#include "version_block.h"

namespace rc {
namespace {

// BLOCK inside BLOCK: a version block needs three levels; the limit keeps the parser's recursion bounded.
constexpr int kMaxBlockDepth = 8;

constexpr std::uint16_t kUserTypeOptions = RES_MOVEABLE | RES_PURE;
constexpr std::uint16_t kIconGroupOptions = RES_MOVEABLE | RES_PURE | RES_DISCARDABLE;
// Given to image resources as it stands, while the other three constants are starting values that
// ReadOptions lets the statement change.
constexpr std::uint16_t kIconImageOptions = RES_MOVEABLE | RES_DISCARDABLE;
constexpr std::uint16_t kVersionOptions = RES_MOVEABLE | RES_PURE;

// `keyword` must be given in upper case, since only the token's text is converted. A quoted string
// is no keyword, whatever it says.
bool IsKeyword(const Token& token, std::string_view keyword) {
    return token.kind == TokenKind::Word && Upper(token.text) == keyword;
}

// The symbols a script can use without an #include. They are ordinary entries of the symbol table,
// so a #define of the same name replaces the value.
std::map<std::string, std::uint32_t> BuiltInSymbols() {
    return {
        {"VS_FF_DEBUG", 0x1},
        {"VS_FF_PRERELEASE", 0x2},
        {"VS_FF_PATCHED", 0x4},
        {"VS_FF_PRIVATEBUILD", 0x8},
        {"VS_FF_INFOINFERRED", 0x10},
        {"VS_FF_SPECIALBUILD", 0x20},
        {"VOS_DOS_WINDOWS16", 0x00010001},
        {"VOS__WINDOWS16", 0x1},
        {"VOS_DOS", 0x00010000},
        {"VFT_APP", 0x1},
        {"VFT_DLL", 0x2},
        {"VFT2_UNKNOWN", 0x0},
    };
}

// Applies one load or memory option word to `options`; false when the word is no option.
bool ApplyOption(const Token& token, std::uint16_t& options) {
    // A quoted word is no option, so a file named "PURE" ends the options and is left for the
    // caller to read.
    if (token.kind != TokenKind::Word) return false;
    const std::string word = Upper(token.text);
    if (word == "PRELOAD")
        options |= RES_PRELOAD;
    else if (word == "LOADONCALL")
        options &= static_cast<std::uint16_t>(~RES_PRELOAD);
    else if (word == "MOVEABLE")
        options |= RES_MOVEABLE;
    else if (word == "FIXED")
        options &= static_cast<std::uint16_t>(~RES_MOVEABLE);
    else if (word == "PURE")
        options |= RES_PURE;
    else if (word == "IMPURE")
        options &= static_cast<std::uint16_t>(~RES_PURE);
    else if (word == "DISCARDABLE")
        options |= RES_DISCARDABLE;
    else
        return false;
    return true;
}

// Compiles one script in a single pass. Run turns the whole text into tokens_, and the Read
// methods consume them through the shared cursor pos_, each leaving it just after what it read.
// Directives fill symbols_, which later statements use for numbers, names and types, so a symbol
// must be defined before the statement that needs it. Finished resources pass through Add into
// resources_, which Run hands over at the end.
class ScriptCompiler {
public:
    explicit ScriptCompiler(const std::filesystem::path& scriptPath)
        : file_(scriptPath.filename().string()), directory_(scriptPath.parent_path()), symbols_(BuiltInSymbols()) {}

    std::vector<Resource> Run(std::string_view text) {
        tokens_ = Tokenize(text, file_);
        // Directives are taken only here, between statements; one in the middle of a statement is
        // an unexpected token to the method reading it.
        while (Peek().kind != TokenKind::End) {
            if (Peek().kind == TokenKind::Directive) {
                ReadDirective(Next(), file_, true);
            } else {
                ReadStatement();
            }
        }
        // Moves the result out, so a compiler object serves for a single Run.
        return std::move(resources_);
    }

private:
    [[noreturn]] void Fail(int line, const std::string& message) const { throw CompileError(file_, line, message); }

    const Token& Peek() const { return tokens_[pos_]; }
    // Stays on the last token once it gets there, so Peek remains in range however often a method
    // asks for more. Both rely on the list holding at least one token, and Run's loop on the last
    // one being End.
    const Token& Next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    // Consumes the token before testing it; `what` completes the message "expected ..., found
    // ...".
    const Token& Expect(TokenKind kind, const std::string& what) {
        const Token& token = Next();
        if (token.kind != kind) Fail(token.line, "expected " + what + ", found " + Describe(token));
        return token;
    }

    // ---- Preprocessor lines ----------------------------------------------------------------

    // `#define NAME value` and, in the script itself, `#include "file"`. Other lines of an
    // included header are ignored; in the script they are errors.
    void ReadDirective(const Token& directive, const std::string& file, bool inScript) {
        // The directive's text is split into tokens of its own, with the directive's line passed
        // along for error messages.
        const std::vector<Token> words = Tokenize(directive.text, file, directive.line);
        // Directive words are matched in their exact case, unlike the statement keywords, which go
        // through IsKeyword.
        if (IsWord(TokenAt(words, 0), "define")) {
            ReadDefine(words, file);
        } else if (inScript && IsWord(TokenAt(words, 0), "include")) {
            if (TokenAt(words, 1).kind != TokenKind::String || TokenAt(words, 2).kind != TokenKind::End) {
                Fail(directive.line, "expected #include \"file\"");
            }
            ReadInclude(TokenAt(words, 1));
        } else if (inScript) {
            Fail(directive.line, "unsupported preprocessor line '#" + directive.text + "'");
        }
    }

    // Tokens of a directive line, read past their End token as more End tokens.
    static const Token& TokenAt(const std::vector<Token>& words, std::size_t at) {
        // Lets ReadDefine step ahead without testing the length: for a list of 3 tokens, index 2
        // and every later index give the last one.
        return words[std::min(at, words.size() - 1)];
    }

    static bool IsWord(const Token& token, std::string_view word) {
        return token.kind == TokenKind::Word && token.text == word;
    }

    void ReadDefine(const std::vector<Token>& words, const std::string& file) {
        const Token& name = TokenAt(words, 1);
        // Thrown directly instead of through Fail, because the line may belong to an included
        // header and Fail would name the script.
        if (name.kind != TokenKind::Word) throw CompileError(file, name.line, "expected a name after #define");
        // Nothing is stored for a bare flag, so using it later as a number is an undefined symbol.
        if (TokenAt(words, 2).kind == TokenKind::End) return;  // a bare flag, such as an include guard
        const std::string what = "#define " + name.text + ": ";
        std::size_t at = 2;
        std::uint32_t value = 0;
        // Terms and bars alternate until the End token. For #define X 1 | 4 the first turn sets
        // value to 1 and steps over the bar, the second makes it 5 and meets End.
        while (true) {
            const Token& term = TokenAt(words, at++);
            if (term.kind == TokenKind::Number)
                value |= term.number;
            else if (term.kind == TokenKind::Word && symbols_.contains(term.text))
                value |= symbols_[term.text];
            else
                throw CompileError(file, term.line, what + "expected a number, found " + Describe(term));
            const Token& after = TokenAt(words, at++);
            if (after.kind == TokenKind::End) break;
            if (after.kind != TokenKind::Bar)
                throw CompileError(file, after.line, what + "unexpected " + Describe(after));
        }
        // The computed number is stored, not the terms, so redefining a symbol later does not
        // change those already built from it. A second #define of the same name replaces the
        // first.
        symbols_[name.text] = value;
    }

    void ReadInclude(const Token& name) {
        const std::vector<std::uint8_t> bytes = ReadInputFile(directory_ / name.text, name.text, name.line);
        const std::string text(bytes.begin(), bytes.end());
        for (const Token& token : TokenizeHeader(text, name.text)) {
            // Passing false makes ReadDirective ignore an #include inside the header, so headers
            // are read one level deep and cannot include each other in a loop.
            if (token.kind == TokenKind::Directive) ReadDirective(token, name.text, false);
        }
    }

    // ---- Values ----------------------------------------------------------------------------

    // A number, a symbol, or several joined with '|'.
    std::uint32_t ReadValue() {
        std::uint32_t value = ReadTerm();
        while (Peek().kind == TokenKind::Bar) {
            Next();
            // Terms are combined as bits, not added: 1 | 3 gives 3.
            value |= ReadTerm();
        }
        return value;
    }

    std::uint32_t ReadTerm() {
        const Token& token = Next();
        if (token.kind == TokenKind::Number) return token.number;
        if (token.kind == TokenKind::Word) {
            // Symbols are looked up in their exact case, as #define stored them.
            const auto symbol = symbols_.find(token.text);
            if (symbol != symbols_.end()) return symbol->second;
            Fail(token.line, "undefined symbol '" + token.text + "'");
        }
        Fail(token.line, "expected a number, found " + Describe(token));
    }

    std::uint16_t ReadWord16() {
        // Taken before the value is read, because ReadValue moves the cursor and may pass several
        // tokens.
        const int line = Peek().line;
        const std::uint32_t value = ReadValue();
        // The limit applies to the combined value, so 0x10000 | 1 is refused as 65537.
        if (value > 0xFFFF) Fail(line, "number does not fit in 16 bits: " + std::to_string(value));
        return static_cast<std::uint16_t>(value);
    }

    // A name: a number or symbol gives an integer identifier, any other word an upper-cased string.
    ResourceName ReadName() {
        const Token& token = Next();
        // The symbol table is asked first: after #define APPICON 7 the name APPICON is the
        // identifier 7, and without it the string "APPICON".
        if (token.kind == TokenKind::Number || (token.kind == TokenKind::Word && symbols_.contains(token.text))) {
            return ResourceName{CheckedId(token), ""};
        }
        if (token.kind == TokenKind::Word) return ResourceName{0, Upper(token.text)};
        Fail(token.line, "expected a resource name, found " + Describe(token));
    }

    // The token must be a number or a known symbol, which both callers test first; indexing the
    // map with an unknown name would add it with the value 0.
    std::uint16_t CheckedId(const Token& token) {
        const std::uint32_t value = token.kind == TokenKind::Number ? token.number : symbols_[token.text];
        if (value == 0 || value > 0xFFFF) {
            Fail(token.line, "identifier " + Describe(token) + " is not in 1..65535");
        }
        return static_cast<std::uint16_t>(value);
    }

    // Consumes option words up to the first token that is none, which stays for the caller.
    // Options act in order: MOVEABLE FIXED ends with RES_MOVEABLE clear, FIXED MOVEABLE with it
    // set.
    std::uint16_t ReadOptions(std::uint16_t options) {
        while (ApplyOption(Peek(), options)) Next();
        return options;
    }

    // ---- Statements ------------------------------------------------------------------------

    void ReadStatement() {
        // Kept for errors found only after the whole statement is read, such as a duplicate, so
        // that they point at its start.
        const int line = Peek().line;
        const ResourceName name = ReadName();
        const Token& kind = Next();
        // The two keywords are tested before the symbols, so a #define named ICON does not change
        // what an ICON statement means.
        if (IsKeyword(kind, "ICON")) {
            ReadIcon(name, line);
        } else if (IsKeyword(kind, "VERSIONINFO")) {
            ReadVersionInfo(name, line);
        } else if (kind.kind == TokenKind::Number || (kind.kind == TokenKind::Word && symbols_.contains(kind.text))) {
            ReadUserResource(name, ResourceName{CheckedId(kind), ""}, line);
        } else {
            Fail(kind.line,
                 "unknown statement: expected ICON, VERSIONINFO or a resource type number after the name, found " +
                     Describe(kind));
        }
    }

    std::vector<std::uint8_t> ReadAsset() {
        const Token& file = Expect(TokenKind::String, "a quoted file name");
        return ReadInputFile(directory_ / file.text, file.text, file.line);
    }

    void ReadUserResource(const ResourceName& name, const ResourceName& type, int line) {
        // The options stand between the type and the file name, so they must be read before
        // ReadAsset takes its token.
        const std::uint16_t options = ReadOptions(kUserTypeOptions);
        Add(Resource{type, name, options, ReadAsset()}, line);
    }

    void ReadIcon(const ResourceName& name, int line) {
        const std::uint16_t options = ReadOptions(kIconGroupOptions);
        // Looked at before ReadAsset consumes it, so that a bad icon can be reported with its name
        // and line.
        const Token& file = Peek();
        const std::vector<std::uint8_t> bytes = ReadAsset();
        std::vector<IconImage> images;
        const std::string problem = ReadIconFile(bytes, images);
        if (!problem.empty()) Fail(file.line, "bad icon file '" + file.text + "': " + problem);
        // Tests the last id this icon would use. With next_icon_id_ at 65535 one image still fits
        // and two do not. ReadIconFile has refused an empty directory, so there is at least one
        // image here.
        if (next_icon_id_ + images.size() - 1 > 0xFFFF) Fail(line, "too many icon images");

        // Must come before the loop below: the group records the size of each image's bytes, and
        // the loop moves those bytes away.
        std::vector<std::uint8_t> group = BuildIconGroup(images, static_cast<std::uint16_t>(next_icon_id_));
        for (IconImage& image : images) {
            // Counts up from the same start and in the same order as BuildIconGroup, which is what
            // ties each group entry to its image.
            const ResourceName imageName{static_cast<std::uint16_t>(next_icon_id_++), ""};
            Add(Resource{ResourceName{RT_ICON, ""}, imageName, kIconImageOptions, std::move(image.bytes)}, line);
        }
        Add(Resource{ResourceName{RT_GROUP_ICON, ""}, name, options, std::move(group)}, line);
    }

    // Each resource enters the list here, which keeps every pair of type and name unique. The
    // image numbers given out by ReadIcon are covered too, so a clash with a resource numbered by
    // hand is an error.
    void Add(Resource resource, int line) {
        for (const Resource& existing : resources_) {
            if (existing.type == resource.type && existing.name == resource.name) {
                Fail(line, "duplicate resource " + Show(resource.name) + " of type " + Show(resource.type));
            }
        }
        resources_.push_back(std::move(resource));
    }

    static std::string Show(const ResourceName& name) {
        return name.text.empty() ? std::to_string(name.id) : "\"" + name.text + "\"";
    }

    // ---- VERSIONINFO -----------------------------------------------------------------------

    void ReadVersionInfo(const ResourceName& name, int line) {
        const std::uint16_t options = ReadOptions(kVersionOptions);
        // ReadFixedStatements runs while root is being built and stops in front of BEGIN, where
        // ReadBlockBody takes over.
        VersionNode root{"VS_VERSION_INFO", EncodeFixedFileInfo(ReadFixedStatements()), {}};
        ReadBlockBody(root, 1);
        const auto bytes = EncodeVersionNode(root);
        // An empty result means that the block's length does not fit its 16-bit field.
        if (!bytes) Fail(line, "version block is larger than 65535 bytes");
        Add(Resource{ResourceName{RT_VERSION, ""}, name, options, *bytes}, line);
    }

    FixedFileInfo ReadFixedStatements() {
        FixedFileInfo info;
        // Stops at BEGIN or at any token that is not a word, such as '{'. The statements may come
        // in any order; a repeated one replaces the earlier value, and one left out keeps the
        // default of FixedFileInfo.
        while (Peek().kind == TokenKind::Word && !IsKeyword(Peek(), "BEGIN")) {
            const Token& statement = Next();
            const std::string word = Upper(statement.text);
            if (word == "FILEVERSION")
                ReadVersionNumber(info.file_version_ms, info.file_version_ls);
            else if (word == "PRODUCTVERSION")
                ReadVersionNumber(info.product_version_ms, info.product_version_ls);
            else if (word == "FILEFLAGSMASK")
                info.flags_mask = ReadValue();
            else if (word == "FILEFLAGS")
                info.flags = ReadValue();
            else if (word == "FILEOS")
                info.os = ReadValue();
            else if (word == "FILETYPE")
                info.type = ReadValue();
            else if (word == "FILESUBTYPE")
                info.subtype = ReadValue();
            else
                Fail(statement.line, "unknown VERSIONINFO statement " + Describe(statement));
        }
        return info;
    }

    // a[,b[,c[,d]]]: four 16-bit parts, the missing ones 0.
    void ReadVersionNumber(std::uint32_t& ms, std::uint32_t& ls) {
        std::uint16_t parts[4] = {};
        for (int i = 0; i < 4; ++i) {
            parts[i] = ReadWord16();
            if (Peek().kind != TokenKind::Comma) break;
            Next();
        }
        // MAKELONG takes the low half first. 3,10 fills parts with 3, 10, 0, 0, so ms is
        // 0x0003000A and ls is 0.
        ms = MAKELONG(parts[1], parts[0]);
        ls = MAKELONG(parts[3], parts[2]);
    }

    void ExpectBegin() {
        const Token& token = Next();
        if (token.kind != TokenKind::BlockBegin && !IsKeyword(token, "BEGIN")) {
            Fail(token.line, "expected BEGIN or {, found " + Describe(token));
        }
    }

    bool AtEnd() const { return Peek().kind == TokenKind::BlockEnd || IsKeyword(Peek(), "END"); }

    // BEGIN { BLOCK "key" body | VALUE "key"[, items] } END
    void ReadBlockBody(VersionNode& parent, int depth) {
        // The body of the version block itself has depth 1, so seven BLOCKs can be nested in it
        // and an eighth, at depth 9, fails.
        if (depth > kMaxBlockDepth) Fail(Peek().line, "BLOCKs nested too deeply");
        ExpectBegin();
        while (!AtEnd()) {
            // At the end of the script this gives the End token, which falls through to the error
            // below, so an unclosed block cannot loop forever.
            const Token& statement = Next();
            if (IsKeyword(statement, "BLOCK")) {
                VersionNode block{Expect(TokenKind::String, "a block name").text, {}, {}};
                // The block is read completely, children included, before it is moved into its
                // parent.
                ReadBlockBody(block, depth + 1);
                parent.children.push_back(std::move(block));
            } else if (IsKeyword(statement, "VALUE")) {
                VersionNode value{Expect(TokenKind::String, "a value name").text, {}, {}};
                value.value = ReadValueItems();
                parent.children.push_back(std::move(value));
            } else {
                Fail(statement.line, "expected BLOCK, VALUE or END, found " + Describe(statement));
            }
        }
        // Consumes the END or } that AtEnd only looked at.
        Next();
    }

    // One string (8-bit, zero-terminated) or a list of numbers (16-bit, or 32-bit with an L).
    std::vector<std::uint8_t> ReadValueItems() {
        std::vector<std::uint8_t> bytes;
        // A VALUE with a name alone has an empty value.
        if (Peek().kind != TokenKind::Comma) return bytes;
        Next();
        if (Peek().kind == TokenKind::String) {
            const std::string& text = Next().text;
            bytes.assign(text.begin(), text.end());
            bytes.push_back(0);
            // Returns without looking further, so a comma after the string is refused by
            // ReadBlockBody as neither BLOCK, VALUE nor END.
            return bytes;
        }
        while (true) {
            const Token& item = Peek();
            if (item.kind == TokenKind::String) Fail(item.line, "a VALUE holds either one string or numbers");
            // The first token of an item sets the width of the whole item, and it must be noted
            // before the value is read. The items 1, 2L give the bytes 01 00 02 00 00 00.
            const bool isLong = item.is_long;
            const std::uint32_t value = isLong ? ReadValue() : ReadWord16();
            PutU16(bytes, static_cast<std::uint16_t>(value & 0xFFFFu));
            if (isLong) PutU16(bytes, static_cast<std::uint16_t>(value >> 16));
            if (Peek().kind != TokenKind::Comma) break;
            Next();
        }
        return bytes;
    }

    std::string file_;
    std::filesystem::path directory_;
    std::map<std::string, std::uint32_t> symbols_;
    // Filled once at the start of Run and not changed afterwards, so the references that Peek and
    // Next return stay valid while the cursor moves on.
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::vector<Resource> resources_;
    // Wider than the 16-bit ids it hands out, so that after id 65535 it holds 65536 and the limit
    // test in ReadIcon fails instead of starting again at 0.
    std::uint32_t next_icon_id_ = 1;
};

}  // namespace

std::vector<Resource> CompileScript(std::string_view text, const std::filesystem::path& scriptPath) {
    // A new compiler for each call, so symbols and icon numbers do not carry over from one script
    // to the next.
    return ScriptCompiler(scriptPath).Run(text);
}

std::vector<Resource> CompileScriptFile(const std::filesystem::path& scriptPath) {
    const std::vector<std::uint8_t> bytes = ReadInputFile(scriptPath, scriptPath.filename().string(), 0);
    return CompileScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), scriptPath);
}

}  // namespace rc
