// The new file written beside its target, synced, renamed into place and its directory synced.
#include "core/replaced_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/calls.h"
#include "core/end_request.h"

namespace platform::core {
namespace {

// Written bytes are sent on to the disk in steps of this size while the rest are still being
// made, so that the sync before the rename finds little left to write.
constexpr std::size_t kWritebackStep = std::size_t{4} << 20;
// As the kernel's own limit on the links one lookup follows.
constexpr int kMostLinks = 40;
// ".", the name, "." and six characters of chance: within one directory entry's length.
constexpr std::size_t kUniqueLength = 6;
constexpr std::size_t kLongestStem = NAME_MAX - 2 - kUniqueLength;
constexpr int kNameAttempts = 100;

// The record of the new files in flight that a signal handler reads. A slot is claimed, its path
// written, and only then marked armed; the handler touches armed slots only.
enum SlotState : int { kFree, kClaimed, kArmed };
struct InFlight {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
// Writes of more files at once than this are still made whole; only a signal's removal of the
// extra ones is lost.
constexpr int kSlots = 8;
InFlight inFlight[kSlots];

int Arm(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        int expected = kFree;
        if (inFlight[slot].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
            std::memcpy(inFlight[slot].path, path.c_str(), path.size() + 1);
            inFlight[slot].state.store(kArmed, std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

void Disarm(int& slot) {
    if (slot >= 0) inFlight[slot].state.store(kFree, std::memory_order_release);
    slot = -1;
}

std::string Reason(int number) { return std::generic_category().message(number); }

// "a" gives ".", "/a" gives "/" and "/tmp/a" gives "/tmp".
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the links at `path` to the name of what they lead to, which need not exist; a relative
// link is taken from its own directory. 0, or the host's error.
int FollowLinks(std::string& path) {
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        // A path that cannot be looked at is left to the new file's creation to report.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) == link.size()) return ENAMETOOLONG;
        link.resize(static_cast<std::size_t>(length));
        path = !link.empty() && link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
    }
    return ELOOP;
}

// Six characters a name made by another process is unlikely to share; O_EXCL settles the rest.
std::string UniqueCharacters() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    bits += counter.fetch_add(0x9E3779B97F4A7C15u, std::memory_order_relaxed);
    std::string out(kUniqueLength, 'x');
    for (char& c : out) {
        c = kAlphabet[bits % (sizeof kAlphabet - 1)];
        bits /= sizeof kAlphabet - 1;
    }
    return out;
}

}  // namespace

std::string FileKindName(unsigned mode) {
    const auto kind = static_cast<mode_t>(mode);
    if (S_ISDIR(kind)) return "a directory";
    if (S_ISFIFO(kind)) return "a FIFO (named pipe)";
    if (S_ISCHR(kind)) return "a character device";
    if (S_ISBLK(kind)) return "a block device";
    if (S_ISSOCK(kind)) return "a socket";
    return "a special file";
}

void RemoveNewFilesInFlight() noexcept {
    for (InFlight& file : inFlight) {
        if (file.state.load(std::memory_order_acquire) == kArmed) ::unlink(file.path);
    }
}

bool ReplacementFile::Fail(const std::string& what, int number) {
    error_ = number != 0 ? what + ": " + Reason(number) : what;
    error_number_ = number;
    Discard();
    return false;
}

void ReplacementFile::Discard() {
    if (temporary_.empty()) return;
    const EndSignalsBlocked held;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    ::unlink(temporary_.c_str());
    Disarm(slot_);
    temporary_.clear();
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
    target_ = path;
    if (const int error = FollowLinks(target_); error != 0) return Fail("cannot create the file", error);
    struct stat info {};
    // stat, not open: opening a FIFO for writing waits for a reader.
    const bool existed = ::stat(target_.c_str(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) return Fail("is " + FileKindName(info.st_mode) + ", not a regular file", 0);
    // A name of its own in the target's directory, so that the rename stays within one
    // filesystem; made with 0666, which the umask (or the directory's default ACL) reduces as for
    // any new file. The file and its entry in the signal handlers' record appear together.
    const std::string stem = DirectoryOf(target_) + "/." + NameOf(target_).substr(0, kLongestStem) + ".";
    {
        const EndSignalsBlocked held;
        int error = EEXIST;
        for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
            temporary_ = stem + UniqueCharacters();
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            error = fd_ < 0 ? errno : 0;
        }
        if (fd_ < 0) {
            temporary_.clear();
            return Fail("cannot create the file", error);
        }
        slot_ = Arm(temporary_);
    }
    if (existed && ::fchmod(fd_, info.st_mode & 07777) != 0) return Fail("cannot set the file's permissions", errno);
    return true;
}

bool ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    if (!EnterCall(Call::WriteNewFile, bytes.size())) return Fail("cannot write the file", EIO);
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return Fail("cannot write the file", wrote < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
        written_ += static_cast<std::size_t>(wrote);
    }
    StartWriteback();
    return true;
}

bool ReplacementFile::WriteAt(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    if (!EnterCall(Call::WriteNewFile, bytes.size())) return Fail("cannot write the file", EIO);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::span<const std::uint8_t> rest = bytes.subspan(done);
        const ssize_t wrote = ::pwrite(fd_, rest.data(), std::min<std::size_t>(rest.size(), SSIZE_MAX),
                                       static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return Fail("cannot write the file", wrote < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(wrote);
    }
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
    return true;
}

// Only a start: the writeback runs beside the rest of the work, and Commit's fsync still waits
// for all of it. A filesystem that cannot do this is left to that fsync.
void ReplacementFile::StartWriteback() {
    if (written_ - sent_ < kWritebackStep) return;
    ::sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_), SYNC_FILE_RANGE_WRITE);
    sent_ = written_;
}

bool ReplacementFile::Commit() {
    if (fd_ < 0) return false;
    if (!EnterCall(Call::CommitNewFile)) return Fail("cannot write the file", EIO);
    // On the disk before it takes the target's name: a crash then leaves the old file or the new
    // one, never the target's name on bytes that are not there.
    if (::fsync(fd_) != 0) return Fail("cannot write the file", errno);
    if (::close(std::exchange(fd_, -1)) != 0) return Fail("cannot write the file", errno);
    {
        const EndSignalsBlocked held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail("cannot replace the file", errno);
        Disarm(slot_);
        temporary_.clear();
    }
    replaced_ = true;
    return SyncDirectory();
}

// The rename on the disk too. A directory that cannot be opened for reading (write and search
// permission only) or a filesystem that cannot sync directories is left to the system.
bool ReplacementFile::SyncDirectory() {
    const int descriptor = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return true;
    const int error = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    if (error != 0 && error != EINVAL && error != EROFS) {
        return Fail("replaced, but its directory could not be synced", error);
    }
    return true;
}

}  // namespace platform::core
