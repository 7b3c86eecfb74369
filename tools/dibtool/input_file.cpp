// Reading a whole input into memory: a regular file by name, or standard input for "-".
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tool_error.h"

namespace dibtool {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::string Reason() { return std::strerror(errno); }

// Reads until the end: a file can change its length while it is read, a pipe has none. The
// buffer starts at `expected` bytes and grows by half when that is not enough.
void ReadToEnd(int descriptor, std::size_t expected, Bytes& bytes, const std::string& name) {
    bytes.resize(std::max<std::size_t>(expected, 1) + 1);  // one more, to see the end at once
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max(bytes.size() / 2, kChunkBytes));
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(name, "cannot read the file: " + Reason());
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
}

}  // namespace

std::string InputName(const std::string& name) { return IsStandardStream(name) ? "standard input" : name; }

std::string FileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

Input::Input(const std::string& name, std::size_t head) : name_(name) {
    if (IsStandardStream(name)) {
        ReadToEnd(STDIN_FILENO, kChunkBytes, head_, InputName(name));
        size_ = head_.size();
        return;
    }
    descriptor_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) throw InputError(name, "cannot open the file for reading: " + Reason());
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        const std::string what = S_ISREG(status.st_mode)
                                     ? "cannot look at it: " + Reason()
                                     : "is " + FileTypeName(status.st_mode) + ", not a regular file";
        ::close(descriptor_);
        throw InputError(name, what);
    }
    size_ = static_cast<std::size_t>(status.st_size);
    if (size_ <= head) {
        ReadWhole();
        return;
    }
    head_.resize(head);
    CopyOut(0, head, head_.data());
}

Input::~Input() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void Input::ReadWhole() {
    if (descriptor_ < 0) return;
    head_.clear();
    // From the start again: a file can change its length while it is read.
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) throw InputError(name_, "cannot read the file: " + Reason());
    ReadToEnd(descriptor_, size_, head_, name_);
    size_ = head_.size();
    ::close(std::exchange(descriptor_, -1));
}

void Input::CopyOut(std::size_t offset, std::size_t count, void* out) const {
    if (descriptor_ < 0) {
        std::memcpy(out, head_.data() + offset, count);
        return;
    }
    auto* at = static_cast<std::uint8_t*>(out);
    while (count > 0) {
        const ssize_t got = ::pread(descriptor_, at, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(name_, "cannot read the file: " + Reason());
        if (got == 0) throw InputError(name_, "the file became shorter while it was read");
        at += got;
        offset += static_cast<std::size_t>(got);
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace dibtool
