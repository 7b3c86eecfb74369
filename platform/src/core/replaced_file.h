// Writing a file so that the one it replaces is never lost: the bytes go to a new file in the
// same directory, every write and the close are checked, and only a complete file is renamed
// over the target. Special files (FIFOs, devices, directories) are refused, never opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::core {

class ReplacementFile {
public:
    // Starts the new file for `path`; false (with `error()` saying why) when `path` names
    // something other than a regular file or the new file cannot be made. A symbolic link is
    // followed: the file it names is replaced and the link stays.
    bool Open(const std::string& path);
    // Appends bytes; false when the host wrote fewer.
    bool Write(std::span<const std::uint8_t> bytes);
    // Syncs and closes the new file, gives it the target's permissions where there was a target,
    // and renames it over the target.
    bool Commit();
    // Unless committed, the new file goes and the target stays as it was.
    ~ReplacementFile();

    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& what);
    void Discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool keep_mode_ = false;
    unsigned mode_ = 0;
    std::string error_;
};

}  // namespace platform::core
