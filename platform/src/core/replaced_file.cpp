// The new file written beside its target and renamed into place.
#include "core/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/calls.h"

using platform::core::Call;

namespace platform::core {
namespace {

// What a path that is not a regular file is, in words.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ReplacementFile::Fail(const std::string& what) {
    error_ = what;
    Discard();
    return false;
}

void ReplacementFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
    target_ = path;
    struct stat info {};
    // stat, not open: opening a FIFO for writing waits for a reader.
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return Fail("it is " + KindOf(info.st_mode) + ", not a regular file");
        keep_mode_ = true;
        mode_ = info.st_mode & 07777;
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) target_ = resolved;
    } else if (errno != ENOENT) {
        return Fail(std::generic_category().message(errno));
    }
    // A name of this process's own beside the target; 0666 less the umask, as for any new file.
    const std::string stem = DirectoryOf(target_) + "/." + NameOf(target_) + "." + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = stem + "-" + std::to_string(attempt) + ".new";
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temporary_.clear();
        return Fail(std::string("cannot make a new file beside it: ") + std::generic_category().message(errno));
    }
    return true;
}

bool ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    if (!EnterCall(Call::WriteNewFile, bytes.size())) return Fail("write failed (injected)");
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0)
            return Fail(wrote < 0 ? std::generic_category().message(errno) : std::string("the host wrote nothing"));
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool ReplacementFile::Commit() {
    if (fd_ < 0) return false;
    if (!EnterCall(Call::CommitNewFile)) return Fail("close failed (injected)");
    if (keep_mode_ && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
        return Fail(std::generic_category().message(errno));
    if (::fsync(fd_) != 0) return Fail(std::generic_category().message(errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail(std::generic_category().message(errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(std::generic_category().message(errno));
    temporary_.clear();
    return true;
}

}  // namespace platform::core
