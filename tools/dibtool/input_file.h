// Reading an input: a regular file by name, or standard input for "-", a file or a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dibtool {

// An allocator that leaves new elements uninitialised, so that growing a buffer that a read is
// about to fill does not write it twice.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    explicit UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <typename U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Values>
    void construct(U* at, Values&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<Values>(values)...);
    }
};

using Bytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// "-": standard input (a pipe, a terminal or a redirected file).
inline bool IsStandardStream(const std::string& name) { return name == "-"; }
// How messages name an input or output: "-" is "standard input" or "standard output".
std::string InputName(const std::string& name);

// An input opened for reading: its first bytes, and reads of the rest where it lies.
//
// A name is opened without blocking (a FIFO or a device would block or never end) and must be a
// regular file, whose length is known and whose bits can be read straight to where they go.
// Standard input is such a file when it is redirected from one (read from where it stands);
// otherwise it is a stream: read forward only, and never more than its readers ask for, so that
// an endless stream costs no more memory than a short one.
class Input {
public:
    // Opens the input and reads up to its first `head` bytes (a stream: none yet). Throws
    // InputError with the system's reason, or saying what the path is when it is not a regular
    // file.
    Input(const std::string& name, std::size_t head);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The first bytes read so far.
    const Bytes& Head() const { return head_; }
    // Makes Head hold the first `count` bytes; false when the input ends before (Head then holds
    // all of it).
    bool ReadHead(std::size_t count);
    // The input's length, when it is a file; nothing for a stream.
    std::optional<std::size_t> Length() const;
    bool IsStream() const { return stream_; }
    // Copies up to `count` bytes from `offset` to `out` and returns how many there were: fewer
    // only where the input ends. A stream skips forward to `offset` and cannot go back behind
    // what it read past Head. Throws InputError when a file turns out shorter than it was (it
    // changed while it was read) or a read fails.
    std::size_t ReadAt(std::size_t offset, std::size_t count, void* out);
    // Whether the input ends within `most` bytes behind everything read so far: a stream is read
    // on (and the bytes dropped) to find out; a file is bounded by its length and always true.
    bool EndsWithin(std::size_t most);
    // Bytes of a stream read so far, Head and what followed it.
    std::size_t Consumed() const { return consumed_; }

private:
    // Reads up to `count` bytes of the stream to `out`; fewer only at its end.
    std::size_t ReadStream(void* out, std::size_t count);
    // Preads up to `count` bytes of the file from `offset`; fewer only at its end.
    std::size_t ReadFile(std::size_t offset, std::size_t count, void* out) const;

    std::string name_;
    int descriptor_ = -1;
    bool owned_ = false;   // the descriptor is closed with the input (not standard input)
    bool stream_ = false;  // read forward only, length unknown
    bool ended_ = false;   // a stream's end was seen
    Bytes head_;
    std::size_t start_ = 0;     // a file: where the input begins in it
    std::size_t length_ = 0;    // a file: its length from start_
    std::size_t consumed_ = 0;  // a stream: bytes read from it
};
}  // namespace dibtool
