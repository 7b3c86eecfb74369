// Reading a whole input into memory: a regular file by name, or standard input for "-".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <new>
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

// "-": standard input, read to its end (a pipe, a terminal or a redirected file).
inline bool IsStandardStream(const std::string& name) { return name == "-"; }
// How messages name an input or output: "-" is "standard input" or "standard output".
std::string InputName(const std::string& name);

// What a path is when it is not a regular file: "a directory", "a FIFO (named pipe)", ...
std::string FileTypeName(mode_t mode);

// An input opened for reading: its first bytes, and reads of the rest where it lies. Standard
// input is read whole; a name is opened without blocking (a FIFO or a device would block or
// never end) and must be a regular file, whose bits can then be read straight to where they go.
class Input {
public:
    // Reads the first `head` bytes (all of standard input). Throws InputError with the system's
    // reason, or saying what the path is when it is not a regular file.
    Input(const std::string& name, std::size_t head);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The first bytes: the whole input when Whole().
    const Bytes& Head() const { return head_; }
    // The input's length.
    std::size_t Size() const { return size_; }
    bool Whole() const { return head_.size() == size_; }
    // Reads the rest into Head.
    void ReadWhole();
    // Copies `count` bytes from `offset` (offset + count <= Size()); throws InputError when the
    // file turns out shorter than it was (it changed while it was read).
    void CopyOut(std::size_t offset, std::size_t count, void* out) const;

private:
    std::string name_;
    int descriptor_ = -1;  // -1 once the input is whole
    Bytes head_;
    std::size_t size_ = 0;
};
}  // namespace dibtool
