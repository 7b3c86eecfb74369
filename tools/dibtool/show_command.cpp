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
    constexpr int kZoomKey = 'z';
    constexpr int kLenientKey = 'l';
    constexpr OptionSpec kOptions[] = {{"zoom", kZoomKey, true}, {"lenient", kLenientKey, false}};
    int zoom = 1;
    bool lenient = false;
    const Arguments files = ParseOptions("show", arguments, kOptions, [&](int key, const std::string& value) {
        if (key == kZoomKey) zoom = ParsePositive("--zoom", value, 64);
        if (key == kLenientKey) lenient = true;
    });
    if (files.size() != 1) throw UsageError("show: give one file");
    const std::string& file = files[0];
    const OwnedDib dib = LoadPicture(file, lenient);
    if (std::string_view(platform::DisplayBackendName()) == "headless") {
        throw ToolError(kExitBadInput, "show: no display to show a window on (the platform runs headless)");
    }
    ShowDib(dib.Handle(), zoom, InputName(file));
    return kExitSuccess;
}

}  // namespace dibtool
