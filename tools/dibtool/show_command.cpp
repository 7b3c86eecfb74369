// dibtool show: a window that draws a DIB file until it is closed. The platform has no display
// backend yet (only the in-memory screen, which nobody sees and which gets no input to close a
// window with), so after checking its arguments and the file the command says so and fails.
#include "commands.h"
#include "dib_io.h"
#include "options.h"
#include "tool_error.h"

namespace dibtool {

int RunShow(const Arguments& arguments) {
    std::string file;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--zoom") {
            ParsePositive("--zoom", ValueOf(arguments, i), 64);
        } else if ((argument.starts_with("-") && argument != "-") || !file.empty()) {
            throw UsageError("show: give one file and at most --zoom N");
        } else {
            file = argument;
        }
    }
    if (file.empty()) throw UsageError("show: give one file");
    LoadDib(file);
    throw ToolError(kExitBadInput, "show: no window system in this build");
}

}  // namespace dibtool
