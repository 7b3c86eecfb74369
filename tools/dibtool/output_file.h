// An output file written whole or not at all: a new file beside the target, renamed over it
// once every write and the close succeeded; or standard output for "-".
#pragma once

#include <string>

#include "handles.h"

namespace dibtool {

class OutputFile {
public:
    // Creates the new file beside `target` (which, when it exists, must be a regular file; a
    // symbolic link is followed). Throws InputError with the system's reason.
    explicit OutputFile(const std::string& target);
    // Removes the new file unless Commit renamed it: the target stays as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws InputError with the system's reason when the bytes cannot all be written.
    void Write(const void* data, std::size_t bytes);
    // As Write, for callers that cannot let an exception through: 0, or the system's error.
    int WriteOrError(const void* data, std::size_t bytes) noexcept;
    // As WriteOrError, at `offset` from the start of a named file (not standard output), for bytes
    // made out of order; the end that Write adds to does not move.
    int WriteAtOrError(std::size_t offset, const void* data, std::size_t bytes) noexcept;
    // Throws the InputError that Write would have for `error`.
    [[noreturn]] void FailWrite(int error) { Fail("cannot write the file", error); }
    // The DIB as a BMP file, through DibToFile on a handle of the platform's to this file; a
    // Write after it adds to the end.
    void WriteDib(PackedDib dib);
    // Syncs and closes the file, renames it over the target and syncs the directory; throws
    // InputError when that fails (the target stays as it was unless the directory's sync failed).
    void Commit();

    // The target as messages name it ("standard output" for "-").
    const std::string& Name() const { return name_; }

private:
    [[noreturn]] void Fail(const std::string& what, int error);
    // Closes and removes the new file, if there is one.
    void Discard() noexcept;
    void SyncDirectory();
    void StartWriteback() noexcept;

    std::string name_;
    std::string target_;     // the path renamed over; empty for standard output
    std::string temporary_;  // the new file; empty for standard output and once it is renamed
    int descriptor_ = -1;
    std::size_t written_ = 0;  // bytes written to the new file
    std::size_t sent_ = 0;     // of them, bytes whose writeback was started
};

}  // namespace dibtool
