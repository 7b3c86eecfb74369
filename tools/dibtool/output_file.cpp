// An output file written whole or not at all: a new file beside the target, renamed over it
// once every write and the close succeeded; or standard output for "-".
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "end_signals.h"
#include "input_file.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// Written bytes are sent on to the disk in steps of this size while the rest are still being
// made, so that the sync before the rename finds little left to write.
constexpr std::size_t kWritebackStep = std::size_t{4} << 20;

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a link names, so that writing "through" a link replaces the file and keeps the link.
std::string Resolved(const std::string& target) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return target;  // a dangling link is replaced by the new file
    std::string path(resolved);
    std::free(resolved);
    return path;
}

// The permissions a new file gets from the process's umask.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : name_(target == "-" ? "standard output" : target) {
    if (target == "-") {
        descriptor_ = STDOUT_FILENO;
        return;
    }
    target_ = Resolved(target);
    mode_t mode = NewFileMode();
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            throw InputError(name_, "is " + FileTypeName(status.st_mode) + "; dibtool writes regular files only");
        }
        mode = status.st_mode & 07777;
    }
    // A name of our own beside the target: the rename stays within one filesystem. The file and
    // the signal handlers' record of it come into being together.
    std::string pattern = DirectoryOf(target_) + "/." + BaseOf(target_) + ".XXXXXX";
    {
        const EndSignalsHeld held;
        descriptor_ = ::mkstemp(pattern.data());
        if (descriptor_ < 0) {
            throw InputError(name_, std::string("cannot create the file: ") + std::generic_category().message(errno));
        }
        temporary_ = pattern;
        if (!RemoveOnEndSignal(temporary_.c_str())) {
            Discard();
            throw InputError(name_,
                             std::string("cannot create the file: ") + std::generic_category().message(ENAMETOOLONG));
        }
    }
    if (::fchmod(descriptor_, mode) != 0) {
        const int error = errno;
        Discard();
        Fail("cannot set the file's permissions", error);
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() noexcept {
    if (temporary_.empty()) return;
    const EndSignalsHeld held;
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
    ::unlink(temporary_.c_str());
    ForgetOnEndSignal();
    temporary_.clear();
}

void OutputFile::Fail(const std::string& what, int error) {
    throw InputError(name_, what + ": " + std::generic_category().message(error));
}

int OutputFile::WriteOrError(const void* data, std::size_t bytes) noexcept {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t done = ::write(descriptor_, at, std::min<std::size_t>(bytes, SSIZE_MAX));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done < 0 ? errno : ENOSPC;
        at += done;
        bytes -= static_cast<std::size_t>(done);
        written_ += static_cast<std::size_t>(done);
    }
    StartWriteback();
    return 0;
}

int OutputFile::WriteAtOrError(std::size_t offset, const void* data, std::size_t bytes) noexcept {
    const auto* at = static_cast<const std::uint8_t*>(data);
    const std::size_t start = offset;
    for (std::size_t left = bytes; left > 0;) {
        const ssize_t done =
            ::pwrite(descriptor_, at, std::min<std::size_t>(left, SSIZE_MAX), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done < 0 ? errno : ENOSPC;
        at += done;
        offset += static_cast<std::size_t>(done);
        left -= static_cast<std::size_t>(done);
    }
    // Its writeback starts at once, as StartWriteback's does: the bytes come in large pieces.
    ::sync_file_range(descriptor_, static_cast<off_t>(start), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
    return 0;
}

// Only a start: the writeback runs beside the rest of the work, and Commit's fsync still waits
// for all of it. A filesystem that cannot do this is left to that fsync.
void OutputFile::StartWriteback() noexcept {
    if (temporary_.empty() || written_ - sent_ < kWritebackStep) return;
    ::sync_file_range(descriptor_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                      SYNC_FILE_RANGE_WRITE);
    sent_ = written_;
}

void OutputFile::Write(const void* data, std::size_t bytes) {
    if (const int error = WriteOrError(data, bytes); error != 0) FailWrite(error);
}

void OutputFile::WriteDib(PackedDib dib) {
    // Standard output is reached through its name: the platform opens files by name only.
    const std::string path = target_.empty() ? "/dev/stdout" : temporary_;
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
    if (::lseek(descriptor_, 0, SEEK_END) < 0 && errno != ESPIPE) Fail("cannot write the file", errno);
}

void OutputFile::Commit() {
    if (temporary_.empty()) return;
    // On the disk before it takes the target's name: a crash then leaves the old file or the new
    // one, never a new name on missing bytes.
    if (::fsync(descriptor_) != 0) Fail("cannot write the file", errno);
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) Fail("cannot write the file", errno);
    {
        const EndSignalsHeld held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace the file", errno);
        ForgetOnEndSignal();
        temporary_.clear();
    }
    SyncDirectory();
}

// The rename on the disk too. A directory that cannot be opened for reading (write and search
// permission only) or a filesystem that cannot sync directories is left to the system.
void OutputFile::SyncDirectory() {
    const std::string directory = DirectoryOf(target_);
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    const int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    if (error != 0 && error != EINVAL && error != EROFS) {
        throw InputError(name_, std::string("replaced, but its directory could not be synced: ") +
                                    std::generic_category().message(error));
    }
}

}  // namespace dibtool
