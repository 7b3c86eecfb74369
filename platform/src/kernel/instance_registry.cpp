// The instance registry: one small text file per running instance in a private directory, read
// and written under an flock of the module's lock file.
#include "kernel/instance_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace platform::kernel {
namespace {

constexpr std::string_view kMagic = "p16-instance 1";
constexpr std::string_view kRecordSuffix = ".instance";
constexpr std::size_t kLongestFileStem = 64;

// ---- Tokens: printable ASCII without spaces; anything else, and '%', as %XX; "-" is empty ----

std::string Encode(std::string_view text) {
    if (text.empty()) return "-";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%' && !(c == '-' && text.size() == 1)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Decode(std::string_view token) {
    if (token == "-") return std::string();
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        if (token.size() - i < 3) return std::nullopt;  // '%' and two hex digits
        const int high = HexDigit(token[i + 1]);
        const int low = HexDigit(token[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.size() > kLongestName) return std::nullopt;
    return out;
}

template <class Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Every part, empty ones too: n separators give n + 1 parts.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string FormatBrush(const SharedClass& shared) {
    switch (shared.brush) {
        case SharedClass::Brush::Stock: return "stock:" + std::to_string(shared.brush_value);
        case SharedClass::Brush::Colour: return "colour:" + std::to_string(shared.brush_value);
        case SharedClass::Brush::None: break;
    }
    return "none";
}

bool ParseBrush(std::string_view token, SharedClass& shared) {
    if (token == "none") return true;
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = token.substr(0, colon);
    const auto value = ParseNumber<std::uint32_t>(token.substr(colon + 1));
    if (!value) return false;
    if (kind == "stock" && *value < 32) {
        shared.brush = SharedClass::Brush::Stock;
    } else if (kind == "colour" && *value <= 0x00FFFFFFu) {
        shared.brush = SharedClass::Brush::Colour;
    } else {
        return false;
    }
    shared.brush_value = *value;
    return true;
}

// "class NAME STYLE ORDINAL ICON CURSOR BRUSH"
bool ParseClass(const std::vector<std::string_view>& fields, InstanceRecord& record) {
    if (fields.size() != 7 || record.classes.size() >= kMostClasses) return false;
    SharedClass shared;
    const auto name = Decode(fields[1]);
    const auto style = ParseNumber<std::uint16_t>(fields[2]);
    const auto ordinal = ParseNumber<std::uint16_t>(fields[3]);
    const auto icon = Decode(fields[4]);
    const auto cursor = Decode(fields[5]);
    if (!name || name->empty() || !style || !ordinal || *ordinal == 0 || !icon || !cursor ||
        !ParseBrush(fields[6], shared)) {
        return false;
    }
    shared.name = *name;
    shared.style = *style;
    shared.procedure_ordinal = *ordinal;
    shared.icon = *icon;
    shared.cursor = *cursor;
    record.classes.push_back(std::move(shared));
    return true;
}

bool ParseField(const std::vector<std::string_view>& fields, InstanceRecord& record, unsigned& seen) {
    const std::string_view key = fields[0];
    if (key == "class") return ParseClass(fields, record);
    if (fields.size() != 2) return false;
    const auto once = [&](unsigned bit) {
        if ((seen & bit) != 0) return false;
        seen |= bit;
        return true;
    };
    if (key == "pid") {
        const auto pid = ParseNumber<long>(fields[1]);
        if (!once(1) || !pid || *pid <= 0) return false;
        record.pid = *pid;
    } else if (key == "start") {
        const auto start = ParseNumber<std::uint64_t>(fields[1]);
        if (!once(2) || !start) return false;
        record.start_time = *start;
    } else if (key == "display" || key == "module") {
        const auto text = Decode(fields[1]);
        if (!once(key == "display" ? 4 : 8) || !text) return false;
        (key == "display" ? record.display : record.module) = *text;
    } else if (key == "shared") {
        if (!once(16) || (fields[1] != "0" && fields[1] != "1")) return false;
        record.shared = fields[1] == "1";
    } else {
        return false;
    }
    return true;
}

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
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> fields = Split(stat.substr(name_end + 1), ' ');
    // fields[0] is empty (the space after ')'), fields[1] is field 3: field 22 is fields[20].
    if (fields.size() <= 20) return std::nullopt;
    return ParseNumber<std::uint64_t>(fields[20]);
}

bool IsRunning(const InstanceRecord& record) {
    if (record.pid > std::numeric_limits<pid_t>::max()) return false;
    if (::kill(static_cast<pid_t>(record.pid), 0) != 0) return false;
    return StartTimeOf(record.pid) == record.start_time;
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

// Holds the module's lock file locked for as long as it lives.
class RegistryLock {
public:
    explicit RegistryLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RegistryLock() {
        if (fd_ >= 0) ::close(fd_);  // gives up the lock
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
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

Membership& TheMembership() {
    static Membership membership;
    return membership;
}

// The pid in a record file's name "STEM.PID.instance", or 0 when the name is not one.
long PidInFileName(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() + 1 + kRecordSuffix.size() || !name.starts_with(stem) ||
        name[stem.size()] != '.' || !name.ends_with(kRecordSuffix)) {
        return 0;
    }
    name.remove_prefix(stem.size() + 1);
    name.remove_suffix(kRecordSuffix.size());
    return ParseNumber<long>(name).value_or(0);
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

// The earliest live instance of the module on the display that has shared its classes. Records
// of instances that have ended are removed on the way.
std::optional<InstanceRecord> EarliestShared(const Membership& membership) {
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
        if (record->module != membership.own.module || record->display != membership.own.display ||
            !record->shared) {
            continue;
        }
        if (!earliest || record->start_time < earliest->start_time) earliest = std::move(record);
    }
    return earliest;
}

}  // namespace

std::string FormatRecord(const InstanceRecord& record) {
    std::string text(kMagic);
    text += "\npid " + std::to_string(record.pid);
    text += "\nstart " + std::to_string(record.start_time);
    text += "\ndisplay " + Encode(record.display);
    text += "\nmodule " + Encode(record.module);
    text += std::string("\nshared ") + (record.shared ? "1" : "0");
    for (const SharedClass& shared : record.classes) {
        text += "\nclass " + Encode(shared.name) + " " + std::to_string(shared.style) + " " +
                std::to_string(shared.procedure_ordinal) + " " + Encode(shared.icon) + " " + Encode(shared.cursor) +
                " " + FormatBrush(shared);
    }
    return text + "\n";
}

std::optional<InstanceRecord> ParseRecord(std::string_view text) {
    if (text.size() > kLargestRecordBytes || !text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    const std::vector<std::string_view> lines = Split(text, '\n');
    if (lines.empty() || lines.front() != kMagic) return std::nullopt;
    InstanceRecord record;
    unsigned seen = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Split(lines[i], ' ');
        if (fields.empty() || !ParseField(fields, record, seen)) return std::nullopt;
    }
    constexpr unsigned kEveryField = 1 | 2 | 4 | 8 | 16;
    if (seen != kEveryField) return std::nullopt;
    return record;
}

std::string RegistryDirectory() {
    const std::string name = "p16-instances";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && IsPrivateDirectory(runtime)) {
        if (std::string path = PrivateDirectoryIn(runtime, name); !path.empty()) return path;
    }
    return PrivateDirectoryIn("/tmp", std::to_string(::getuid()) + "-" + name);
}

std::optional<InstanceRecord> JoinRegistry(const std::string& module, const std::string& display) {
    Membership& membership = TheMembership();
    if (membership.joined) return std::nullopt;
    const std::optional<std::uint64_t> start = StartTimeOf(::getpid());
    membership.directory = RegistryDirectory();
    if (membership.directory.empty() || !start) return std::nullopt;
    membership.stem = FileStem(module);
    membership.own = InstanceRecord{::getpid(), *start, display, module, false, {}};
    const RegistryLock lock(membership.LockPath());
    if (!lock.held()) return std::nullopt;
    std::optional<InstanceRecord> earliest = EarliestShared(membership);
    membership.joined = WriteRecordFile(membership.RecordPath(membership.own.pid), FormatRecord(membership.own));
    return earliest;
}

bool InRegistry() { return TheMembership().joined; }

void ShareInRegistry(const std::vector<SharedClass>& classes) {
    Membership& membership = TheMembership();
    if (!membership.joined || (membership.own.shared && membership.own.classes == classes)) return;
    membership.own.shared = true;
    membership.own.classes = classes;
    const RegistryLock lock(membership.LockPath());
    if (lock.held()) WriteRecordFile(membership.RecordPath(membership.own.pid), FormatRecord(membership.own));
}

void LeaveRegistry() {
    Membership& membership = TheMembership();
    if (!membership.joined) return;
    const RegistryLock lock(membership.LockPath());
    ::unlink(membership.RecordPath(membership.own.pid).c_str());
    membership.joined = false;
}

}  // namespace platform::kernel
