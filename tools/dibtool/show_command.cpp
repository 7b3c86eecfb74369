// dibtool show: a window that draws a DIB file until it is closed. The headless backend's screen
// is seen by nobody and gets no input to close a window with, so there the command refuses.
#include <string_view>

#include "commands.h"
#include "dib_io.h"
#include "options.h"
#include "show_window.h"
#include "tool_error.h"

namespace dibtool {

int RunShow(const Arguments& arguments) {
    std::string file;
    int zoom = 1;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--zoom") {
            zoom = ParsePositive("--zoom", ValueOf(arguments, i), 64);
        } else if ((argument.starts_with("-") && argument != "-") || !file.empty()) {
            throw UsageError("show: give one file and at most --zoom N");
        } else {
            file = argument;
        }
    }
    if (file.empty()) throw UsageError("show: give one file");
    const OwnedDib dib = LoadDib(file);
    if (std::string_view(platform::DisplayBackendName()) == "headless") {
        throw ToolError(kExitBadInput, "show: no display to show a window on (the platform runs headless)");
    }
    ShowDib(dib.Get(), zoom);
    return kExitSuccess;
}

}  // namespace dibtool
