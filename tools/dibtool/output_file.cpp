// An output file written whole or not at all, or standard output for "-".
#include "output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <span>
#include <system_error>

#include "tool_error.h"

namespace dibtool {

OutputFile::OutputFile(const std::string& target)
    : name_(target == "-" ? "standard output" : target), standard_output_(target == "-") {
    if (!standard_output_ && !file_.Open(target)) FailReplacing();
}

void OutputFile::Fail(const std::string& what, int error) {
    throw InputError(name_, what + ": " + std::generic_category().message(error));
}

void OutputFile::FailReplacing() { throw InputError(name_, file_.error()); }

int OutputFile::Descriptor() const { return standard_output_ ? STDOUT_FILENO : file_.descriptor(); }

int OutputFile::WriteOrError(const void* data, std::size_t bytes) noexcept {
    if (!standard_output_) {
        if (file_.Write({static_cast<const std::uint8_t*>(data), bytes})) return 0;
        return file_.error_number() != 0 ? file_.error_number() : EIO;
    }
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t done = ::write(STDOUT_FILENO, at, std::min<std::size_t>(bytes, SSIZE_MAX));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done < 0 ? errno : ENOSPC;
        at += done;
        bytes -= static_cast<std::size_t>(done);
    }
    return 0;
}

int OutputFile::WriteAtOrError(std::size_t offset, const void* data, std::size_t bytes) noexcept {
    if (standard_output_) return ESPIPE;
    if (file_.WriteAt(offset, {static_cast<const std::uint8_t*>(data), bytes})) return 0;
    return file_.error_number() != 0 ? file_.error_number() : EIO;
}

void OutputFile::Write(const void* data, std::size_t bytes) {
    if (const int error = WriteOrError(data, bytes); error != 0) FailWrite(error);
}

void OutputFile::WriteDib(PackedDib dib) {
    // Standard output is reached through its name: the platform opens files by name only.
    const std::string path = standard_output_ ? "/dev/stdout" : file_.new_path();
    OFSTRUCT info;
    const HFILE file = OpenFile(path.c_str(), &info, OF_WRITE);
    if (file == HFILE_ERROR) Fail("cannot open the file for writing", errno != 0 ? errno : EIO);
    errno = 0;
    const bool written = DibToFile(DibFileFromHandle(file), dib) != FALSE;
    const int error = errno;
    const bool closed = _lclose(file) == 0;
    if (!written) Fail("cannot write the file", error != 0 ? error : EIO);
    if (!closed) Fail("cannot write the file", errno != 0 ? errno : EIO);
    // The platform wrote through a handle of its own: what Write adds goes behind its bytes. A
    // pipe has no position to move (ESPIPE), and there the bytes follow in order anyway.
    if (::lseek(Descriptor(), 0, SEEK_END) < 0 && errno != ESPIPE) Fail("cannot write the file", errno);
}

void OutputFile::Commit() {
    if (!standard_output_ && !file_.Commit()) FailReplacing();
}

}  // namespace dibtool
