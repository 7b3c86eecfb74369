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

// The whole input. A name is opened without blocking (a FIFO or a device would block or never
// end) and must be a regular file. Throws InputError with the system's reason otherwise.
Bytes ReadInput(const std::string& name);

}  // namespace dibtool
