// Reading an input: a regular file by name, or standard input for "-", a file or a stream.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/replaced_file.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// What a stream's skipped and trailing bytes pass through on their way out.
constexpr std::size_t kDropBytes = std::size_t{64} << 10;

// Reads errno, so it has to be called before anything else can change it.
std::string Reason() { return std::generic_category().message(errno); }

}  // namespace

std::string InputName(const std::string& name) { return IsStandardStream(name) ? "standard input" : name; }

Input::Input(const std::string& name, std::size_t head) : name_(InputName(name)) {
    struct stat status {};
    if (IsStandardStream(name)) {
        descriptor_ = STDIN_FILENO;
        // A regular file on standard input is read from its present position, so bytes that were
        // consumed before are not read again. Everything else keeps -1 and becomes a stream.
        const off_t at = ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode)
                             ? ::lseek(descriptor_, 0, SEEK_CUR)
                             : off_t{-1};
        // A position past the end counts as a stream too, which keeps the length's subtraction
        // below from wrapping.
        stream_ = at < 0 || at > status.st_size;
        // Nothing is read from a stream yet: Head stays empty until ReadHead.
        if (stream_) return;
        start_ = static_cast<std::size_t>(at);
    } else {
        // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, so that the check
        // below can refuse it; O_NOCTTY keeps a terminal from becoming the controlling one.
        descriptor_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ < 0) throw InputError(name, "cannot open the file for reading: " + Reason());
        owned_ = true;
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
            // A constructor that throws runs no destructor, so the descriptor is closed by hand
            // before the throw.
            const std::string what =
                S_ISREG(status.st_mode) ? "cannot look at it: " + Reason()
                                        : "is " + platform::core::FileKindName(status.st_mode) + ", not a regular file";
            ::close(descriptor_);
            throw InputError(name, what);
        }
    }
    // Offsets and the length count from `start_`: a 1000-byte file standing at 200 has a length of
    // 800.
    length_ = static_cast<std::size_t>(status.st_size) - start_;
    head_.resize(std::min(head, length_));
    if (ReadFile(0, head_.size(), head_.data()) != head_.size()) {
        throw InputError(name_, "the file became shorter while it was read");
    }
}

// Standard input was not opened here and stays open.
Input::~Input() {
    if (owned_) ::close(descriptor_);
}

std::optional<std::size_t> Input::Length() const {
    if (stream_) return std::nullopt;
    return length_;
}

bool Input::ReadHead(std::size_t count) {
    if (head_.size() >= count) return true;
    const std::size_t had = head_.size();
    if (!stream_) {
        // Asks for no more than the file holds; a file shorter than `count` gives all it has and
        // the result is false.
        head_.resize(std::min(count, length_));
        const std::size_t got = ReadFile(had, head_.size() - had, head_.data() + had);
        head_.resize(had + got);
        return head_.size() == count;
    }
    // Bytes past Head were read to where the caller wanted them: Head is the stream's start only
    // while nothing was.
    if (consumed_ != had) return false;
    // Grown for the read, then cut to what arrived. ReadStream adds the same number to
    // `consumed_`, so the two stay equal and a later call can go on.
    head_.resize(count);
    head_.resize(had + ReadStream(head_.data() + had, count - had));
    return head_.size() == count;
}

std::size_t Input::ReadAt(std::size_t offset, std::size_t count, void* out) {
    if (!stream_) {
        // An offset at or past the end asks for nothing and returns 0.
        const std::size_t wanted = offset < length_ ? std::min(count, length_ - offset) : 0;
        if (ReadFile(offset, wanted, out) != wanted)
            throw InputError(name_, "the file became shorter while it was read");
        return wanted;
    }
    auto* at = static_cast<std::uint8_t*>(out);
    std::size_t copied = 0;
    // A stream's Head can be read again at will. With 16 bytes in it, a read of 20 at offset 10
    // takes 6 here and the other 14 from the stream.
    if (offset < head_.size()) {
        copied = std::min(count, head_.size() - offset);
        std::memcpy(at, head_.data() + offset, copied);
        offset += copied;
    }
    // Tested before the check below, so a read that lies wholly in Head works however far the
    // stream has gone on.
    if (copied == count) return copied;
    if (offset < consumed_) throw InputError(name_, "cannot read back in a stream");
    // Empty when the stream already stands at `offset`; the loop is then not entered.
    Bytes dropped(std::min(kDropBytes, offset - consumed_));
    while (consumed_ < offset && !ended_) ReadStream(dropped.data(), std::min(dropped.size(), offset - consumed_));
    return copied + (ended_ ? 0 : ReadStream(at + copied, count - copied));
}

// Uses up what it reads of a stream, so it belongs after the last ReadAt that needs those bytes.
bool Input::EndsWithin(std::size_t most) {
    if (!stream_) return true;
    Bytes dropped(kDropBytes);
    for (std::size_t read = 0; !ended_;) {
        // One byte more than allowed tells a stream that goes on from one that ends there.
        if (read > most) return false;
        // With `most` 0 this asks for one byte: none arriving means the end and true, one arriving
        // makes the next round return false.
        read += ReadStream(dropped.data(), std::min(dropped.size(), most - read + 1));
    }
    return true;
}

// A pipe may hand over less than was asked, so this reads on until `count` bytes are there or the
// stream ends. `ended_` stays set, and later calls return 0 without reading.
std::size_t Input::ReadStream(void* out, std::size_t count) {
    auto* at = static_cast<std::uint8_t*>(out);
    std::size_t filled = 0;
    while (filled < count && !ended_) {
        const ssize_t got = ::read(descriptor_, at + filled, count - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(name_, "cannot read the file: " + Reason());
        ended_ = got == 0;
        filled += static_cast<std::size_t>(got);
    }
    consumed_ += filled;
    return filled;
}

// pread leaves the descriptor's position alone, so reads may come in any order and `start_` stays
// right.
std::size_t Input::ReadFile(std::size_t offset, std::size_t count, void* out) const {
    auto* at = static_cast<std::uint8_t*>(out);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got =
            ::pread(descriptor_, at + filled, count - filled, static_cast<off_t>(start_ + offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(name_, "cannot read the file: " + Reason());
        // The file ends sooner than its recorded length; the short count lets the caller notice.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

}  // namespace dibtool
