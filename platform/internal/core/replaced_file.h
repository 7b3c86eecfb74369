// Writing a file so that the one it replaces is never lost: the bytes go to a new file of a
// unique name in the target's directory, which is synced, renamed over the target, and the
// directory synced after it. A failure before the rename removes the new file and leaves the
// target as it was. Special files (FIFOs, devices, directories) are refused, never opened.
//
// The platform's screen file and dibtool write through it: dibtool builds against this header
// (which is not installed) and finds the class in the core it links, shared or carried within.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::core {

class [[gnu::visibility("default")]] ReplacementFile {
public:
    // Starts the new file for `path`. Symbolic links are followed to the file they name, which is
    // replaced while the links stay (a link that names no file yet makes that file). The new file
    // has the replaced file's permission bits, or those of any new file (0666 less the umask).
    // False, with `error()` saying why, when the path names something other than a regular file
    // or the new file cannot be made.
    bool Open(const std::string& path);
    // Appends bytes; false when the host wrote fewer.
    bool Write(std::span<const std::uint8_t> bytes);
    // Writes bytes at `offset` from the start, for bytes made out of order; the end that Write
    // adds to does not move. Their writeback starts at once: they come in large pieces.
    bool WriteAt(std::size_t offset, std::span<const std::uint8_t> bytes);
    // Syncs and closes the new file, renames it over the target and syncs the directory. False
    // when a step fails: before the rename the target stays as it was; after it (`replaced()`),
    // only the directory's sync failed.
    bool Commit();
    // Unless committed, the new file goes and the target stays as it was.
    ~ReplacementFile();

    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The new file while it is open: bytes written through the descriptor, or through another
    // handle opened on the path, go to it as Write's do.
    int descriptor() const { return fd_; }
    const std::string& new_path() const { return temporary_; }
    bool replaced() const { return replaced_; }

    // What failed, in words ("cannot write the file: File too large"), and the host's error
    // number (EIO for a failure the test support injected; 0 for a special file).
    const std::string& error() const { return error_; }
    int error_number() const { return error_number_; }

private:
    bool Fail(const std::string& what, int number);
    void Discard();
    void StartWriteback();
    bool SyncDirectory();

    std::string target_;     // the file renamed over, links resolved
    std::string temporary_;  // the new file; empty when there is none
    int fd_ = -1;
    int slot_ = -1;            // its entry in the record RemoveNewFilesInFlight reads; -1: none
    std::size_t written_ = 0;  // bytes written through Write
    std::size_t sent_ = 0;     // of them, bytes whose writeback was started
    bool replaced_ = false;
    std::string error_;
    int error_number_ = 0;
};

// Removes every new file that is open and not yet renamed into place, for a signal handler that
// ends the process at once: async-signal-safe. A new file appears in its record, and leaves it,
// with the end signals (SIGINT, SIGTERM, SIGHUP) blocked on the writing thread, so a handler on
// that thread never misses one nor removes a file renamed into place.
[[gnu::visibility("default")]] void RemoveNewFilesInFlight() noexcept;

// What a path that is not a regular file is, in words: "a directory", "a FIFO (named pipe)", ...
[[gnu::visibility("default")]] std::string FileKindName(unsigned mode);

}  // namespace platform::core
