// The core's messages to the user on standard error.
#pragma once

#include <ostream>

namespace platform::core {

// A stream over the C library's standard error, made on first use and never destroyed, so that a
// message written as the program ends still goes out. Unbuffered, as std::cerr is. The core takes
// it instead of std::cerr: <iostream> sets the C++ streams up in every program at start, which
// was a fifth of the instructions of a short run of a program that carries the core.
std::ostream& ErrorStream();

}  // namespace platform::core
