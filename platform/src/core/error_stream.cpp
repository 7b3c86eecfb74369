#include "core/error_stream.h"

#include <cstdio>
#include <streambuf>

namespace platform::core {
namespace {

// Hands every character and every run of them straight to stderr: no buffer of its own.
class StandardErrorBuffer final : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(traits_type::to_char_type(c), stderr) == EOF ? traits_type::eof() : c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(count), stderr));
    }
};

}  // namespace

std::ostream& ErrorStream() {
    // Left to the end of the process on purpose: writers in other objects' destructors may come last.
    static std::ostream* const stream = new std::ostream(new StandardErrorBuffer);
    return *stream;
}

}  // namespace platform::core
