// The failures a dibtool command reports: a message for standard error and the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace dibtool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitBadUsage = 2;

// Thrown by a command that cannot go on; main prints "dibtool: <message>" and exits with `code`.
class ToolError : public std::runtime_error {
public:
    ToolError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// A command line that asks for something the tool does not do (exit code 2).
inline ToolError UsageError(const std::string& message) { return ToolError(kExitBadUsage, message); }
// A file that cannot be read, decoded or written (exit code 1); the message names the file.
inline ToolError InputError(const std::string& file, const std::string& message) {
    return ToolError(kExitBadInput, file + ": " + message);
}

}  // namespace dibtool
