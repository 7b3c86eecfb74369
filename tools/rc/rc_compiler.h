// The resource compiler: turns a resource script and a module definition into the C++ source of a
// module record (resource table, exports, module settings) that the platform's resource calls serve.
//
// Resource options. Each statement starts from a default and its options change it in order:
// PRELOAD / LOADONCALL set / clear RES_PRELOAD, MOVEABLE / FIXED set / clear RES_MOVEABLE,
// PURE / IMPURE set / clear RES_PURE, DISCARDABLE sets RES_DISCARDABLE. Defaults: user-defined
// types MOVEABLE PURE; an icon group MOVEABLE PURE DISCARDABLE; a version block MOVEABLE PURE.
// The images of an icon are always MOVEABLE DISCARDABLE (loaded on call), whatever the statement says.
//
// Icons. `NAME ICON "file.ico"` gives one RT_ICON resource per image of the file, numbered 1, 2, ...
// across the whole script, holding the image's bytes, and then one RT_GROUP_ICON resource named NAME:
// a 6-byte header (reserved 0, type 1, image count) and one 14-byte entry per image (width, height,
// colour count, reserved as bytes; planes, bit count as 16-bit; image size as 32-bit; image resource
// id as 16-bit), all copied from the file's directory entries.
//
// Version blocks, 16-bit form. Every node is laid out as
//     WORD  length      bytes from the node's first byte to its last (value or last child),
//                       not counting any padding after that last byte
//     WORD  value length in bytes
//     key               8-bit characters, zero-terminated
//     padding           zeros up to the next 4-byte boundary
//     value             the fixed file info (root), an 8-bit zero-terminated string (value length
//                       = string length + 1) or 16-bit numbers (value length = 2 per number)
//     padding           zeros up to the next 4-byte boundary, only when children follow
//     children          each starting on a 4-byte boundary: the parent pads between children
// Offsets are counted from the start of the block, which is 4-byte aligned; the block's size is the
// root's length. The root's key is "VS_VERSION_INFO" and its value the 52-byte VS_FIXEDFILEINFO.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rc {

// A failure in an input, with where it was found. what() reads "file:line: message"; the line is 0
// when the failure concerns the file as a whole.
class CompileError : public std::runtime_error {
public:
    CompileError(std::string file, int line, const std::string& message);

    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }

private:
    std::string file_;
    int line_;
    std::string message_;
};

// A name or type: an integer identifier when `text` is empty, otherwise an upper-cased string.
struct ResourceName {
    std::uint16_t id = 0;
    std::string text;

    bool operator==(const ResourceName&) const = default;
};

struct Resource {
    ResourceName type;
    ResourceName name;
    std::uint16_t options = 0;  // RES_ flags
    std::vector<std::uint8_t> bytes;
};

// An exported procedure: the name it is exported by, and the function of the program that it is
// (the same name unless the definition says `name=function`).
struct Export {
    std::string name;
    std::uint16_t ordinal = 0;
    std::string function;
};

struct ModuleDefinition {
    std::string name;
    std::string description;
    std::uint16_t windows_version = 0x0300;  // major in the high byte
    std::uint16_t heap_size = 0;
    std::uint16_t stack_size = 0;
    bool data_per_instance = false;
    std::vector<Export> exports;
};

// Compiles a resource script. `script_path` names the script in messages; includes and asset files
// are resolved against its directory. Resources come out in script order, icon images before their
// group. Throws CompileError.
std::vector<Resource> CompileScript(std::string_view text, const std::filesystem::path& scriptPath);
std::vector<Resource> CompileScriptFile(const std::filesystem::path& scriptPath);

// Parses a module definition; `file_name` names it in messages. Throws CompileError.
ModuleDefinition ParseModuleDefinition(std::string_view text, const std::string& fileName);
ModuleDefinition ParseModuleDefinitionFile(const std::filesystem::path& path);

// The C++ source that defines `const platform::ModuleRecord& <function_name>()`. Its export
// table holds the address of each exported function, declared there as a window procedure: a
// program that defines no such function fails to link, with the linker naming it.
std::string GenerateSource(const ModuleDefinition& module, const std::vector<Resource>& resources,
                           const std::string& functionName);

// Writes `contents` unless the file already holds exactly that, so that the build sees no change.
// Returns false when the file could not be written.
bool WriteFileIfChanged(const std::filesystem::path& path, const std::string& contents);

// Reads a whole file; throws CompileError naming `shown_name` and `line` when it cannot be read.
std::vector<std::uint8_t> ReadInputFile(const std::filesystem::path& path, const std::string& shownName, int line);

}  // namespace rc
