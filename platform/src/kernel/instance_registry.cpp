// The instance registry's store: one record file per running instance in a private directory,
// read and written under an flock of the module's lock file, and the checks of the processes
// that the records name.
#include "kernel/instance_registry.h"

#include "core/end_request.h"
#include "core/error_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace platform::kernel {
namespace {

constexpr std::string_view kRecordSuffix = ".instance";
constexpr std::size_t kLongestFileStem = 64;
constexpr auto kLockRetryPeriod = std::chrono::milliseconds(2);

// ---- Processes ----

// The start time of a live process (field 22 of /proc/PID/stat, after the parenthesised name).
std::optional<std::uint64_t> StartTimeOf(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 1024> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got <= 0) return std::nullopt;
    const std::string_view stat(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos) return std::nullopt;
    // After ") " comes field 3; field 22 is 19 spaces further on.
    std::string_view rest = stat.substr(nameEnd + 1);
    for (int field = 2; field < 22; ++field) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space + 1);
    }
    return ParseDecimal<std::uint64_t>(rest.substr(0, rest.find(' ')));
}

bool IsRunning(const InstanceRecord& record) {
    if (record.pid > std::numeric_limits<pid_t>::max()) return false;
    if (::kill(static_cast<pid_t>(record.pid), 0) != 0) return false;
    return StartTimeOf(record.pid) == record.start_time;
}

// Whether a process runs this very program file: another program could write any record, and
// another build of this one registers other procedures under the same ordinals.
bool RunsThisProgram(long pid) {
    struct stat theirs {};
    struct stat ours {};
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    return ::stat(path.c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
           theirs.st_ino == ours.st_ino;
}

// ---- Files ----

bool IsPrivateDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

std::string PrivateDirectoryIn(const std::string& parent, const std::string& name) {
    if (parent.empty() || parent.front() != '/') return {};
    const std::string path = parent + "/" + name;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateDirectory(path) ? path : std::string();
}

// The module's name as it can stand in a file name.
std::string FileStem(std::string_view module) {
    std::string stem;
    for (const char c : module.substr(0, kLongestFileStem)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        stem += plain ? c : '-';
    }
    return stem.empty() ? "-" : stem;
}

// A record file: a regular file of this user, read up to the limit; nothing for anything else.
std::optional<std::string> ReadRecordFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        static_cast<std::uint64_t>(info.st_size) <= kLargestRecordBytes) {
        text.resize(kLargestRecordBytes);
        const ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    if (text.empty()) return std::nullopt;
    return text;
}

// Written whole to a file beside it and renamed over it, so that a reader never sees half.
bool WriteRecordFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Holds the module's lock file locked for as long as it lives. The lock is tried without
// blocking until kLockPatience has passed (a process that keeps it longer has hung or means harm)
// or the run is asked to end.
class RegistryLock {
public:
    explicit RegistryLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const bool givenUp = std::chrono::steady_clock::now() >= deadline || core::EndRequested();
            if ((error != EWOULDBLOCK && error != EINTR) || givenUp) {
                busy_ = error == EWOULDBLOCK;
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(kLockRetryPeriod);
        }
    }
    ~RegistryLock() {
        if (fd_ >= 0) ::close(fd_);  // gives up the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }  // another process kept it past the patience

private:
    int fd_;
    bool busy_ = false;
};

// This process's place in the registry, once it has joined.
struct Membership {
    std::string directory;
    std::string stem;
    InstanceRecord own;
    bool joined = false;

    std::string LockPath() const { return directory + "/" + stem + ".lock"; }
    std::string RecordPath(long pid) const {
        return directory + "/" + stem + "." + std::to_string(pid) + std::string(kRecordSuffix);
    }
};

// Never destroyed: a lost display can end the process during static destruction too, and must
// still find the record to remove it.
Membership& TheMembership() {
    static Membership* const membership = new Membership;
    return *membership;
}

// The pid in a record file's name "STEM.PID.instance", or 0 when the name is not one.
long PidInFileName(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() + 1 + kRecordSuffix.size() || !name.starts_with(stem) || name[stem.size()] != '.' ||
        !name.ends_with(kRecordSuffix)) {
        return 0;
    }
    name.remove_prefix(stem.size() + 1);
    name.remove_suffix(kRecordSuffix.size());
    return ParseDecimal<long>(name).value_or(0);
}

std::vector<long> RecordedPids(const Membership& membership) {
    std::vector<long> pids;
    DIR* directory = ::opendir(membership.directory.c_str());
    if (directory == nullptr) return pids;
    while (const dirent* entry = ::readdir(directory)) {
        const long pid = PidInFileName(entry->d_name, membership.stem);
        if (pid > 0) pids.push_back(pid);
    }
    ::closedir(directory);
    return pids;
}

// The earliest live instance of this program and module on the display that has shared classes
// that `usable` accepts. Records of instances that have ended are removed on the way; records of
// live processes that do not count are left to their writers.
std::optional<InstanceRecord> EarliestShared(const Membership& membership, const RecordCheck& usable) {
    std::optional<InstanceRecord> earliest;
    for (const long pid : RecordedPids(membership)) {
        if (pid == membership.own.pid) continue;
        const std::string path = membership.RecordPath(pid);
        const std::optional<std::string> text = ReadRecordFile(path);
        std::optional<InstanceRecord> record = text ? ParseRecord(*text) : std::nullopt;
        if (!record || record->pid != pid || !IsRunning(*record)) {
            ::unlink(path.c_str());
            continue;
        }
        if (record->module != membership.own.module || record->display != membership.own.display || !record->shared ||
            !RunsThisProgram(pid) || !usable(*record)) {
            continue;
        }
        if (!earliest || record->start_time < earliest->start_time) earliest = std::move(record);
    }
    return earliest;
}

}  // namespace

std::string RegistryDirectory() {
    const std::string name = "p16-instances";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateDirectory(runtime)) {
        if (std::string path = PrivateDirectoryIn(runtime, name); !path.empty()) return path;
    }
    return PrivateDirectoryIn("/tmp", std::to_string(::getuid()) + "-" + name);
}

std::optional<InstanceRecord> JoinRegistry(const std::string& module, const std::string& display,
                                           const RecordCheck& usable) {
    Membership& membership = TheMembership();
    if (membership.joined) return std::nullopt;
    const std::optional<std::uint64_t> start = StartTimeOf(::getpid());
    membership.directory = RegistryDirectory();
    if (membership.directory.empty() || !start) return std::nullopt;
    membership.stem = FileStem(module);
    membership.own = InstanceRecord{::getpid(), *start, display, module, false, {}};
    const RegistryLock lock(membership.LockPath());
    if (!lock.held()) {
        if (lock.busy()) {
            core::ErrorStream() << "platform: another process holds the instance registry's lock; running as the first "
                                   "instance, without the registry\n";
        }
        return std::nullopt;
    }
    std::optional<InstanceRecord> earliest = EarliestShared(membership, usable);
    membership.joined = WriteRecordFile(membership.RecordPath(membership.own.pid), FormatRecord(membership.own));
    return earliest;
}

bool InRegistry() { return TheMembership().joined; }

void ShareInRegistry(const std::vector<std::vector<std::string>>& classes) {
    Membership& membership = TheMembership();
    if (!membership.joined || (membership.own.shared && membership.own.classes == classes)) return;
    membership.own.shared = true;
    membership.own.classes = classes;
    // Its own record, written whole: the lock keeps joins apart, so one held too long stops nothing here.
    const RegistryLock lock(membership.LockPath());
    WriteRecordFile(membership.RecordPath(membership.own.pid), FormatRecord(membership.own));
}

void LeaveRegistry() {
    Membership& membership = TheMembership();
    if (!membership.joined) return;
    const RegistryLock lock(membership.LockPath());
    ::unlink(membership.RecordPath(membership.own.pid).c_str());
    membership.joined = false;
}

}  // namespace platform::kernel
