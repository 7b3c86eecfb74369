// Text for the user on standard output and standard error, through the C library's streams.
// dibtool makes no C++ stream: their locale, set up at start for <iostream>, was a fifth of the
// instructions of a run that prints its version.
#pragma once

#include <cstdio>
#include <string_view>

namespace dibtool {

inline void PrintOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Standard error is unbuffered: each call's text goes out at once, as one write.
inline void PrintError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace dibtool
