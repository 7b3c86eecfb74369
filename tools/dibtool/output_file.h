// An output file written whole or not at all, through the platform's replaced file (a new file
// beside the target, renamed over it once every write and the syncs succeeded); or standard
// output for "-".
#pragma once

#include <cstddef>
#include <string>

#include "core/replaced_file.h"
#include "handles.h"

namespace dibtool {

class OutputFile {
public:
    // Creates the new file for `target` (which, when it exists, must be a regular file; symbolic
    // links are followed). Throws InputError with the system's reason.
    explicit OutputFile(const std::string& target);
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
    // Syncs the file, renames it over the target and syncs the directory; throws InputError when
    // that fails (the target stays as it was unless only the directory's sync failed). The new
    // file goes, unless committed, with the object.
    void Commit();

    // The target as messages name it ("standard output" for "-").
    const std::string& Name() const { return name_; }

private:
    [[noreturn]] void Fail(const std::string& what, int error);
    // Throws the replaced file's own failure.
    [[noreturn]] void FailReplacing();
    int Descriptor() const;

    std::string name_;
    bool standard_output_ = false;
    platform::core::ReplacementFile file_;
};

}  // namespace dibtool
