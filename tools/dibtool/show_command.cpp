// dibtool show: a window that draws a DIB file until it is closed. The headless backend's screen
// is seen by nobody and gets no input to close a window with, so there the command refuses.
#include <optional>
#include <string_view>

#include "alpha.h"
#include "commands.h"
#include "dib_io.h"
#include "notes.h"
#include "options.h"
#include "show_window.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// The picture as a window can draw it: alpha, which a device bitmap does not keep, composited
// over `background`, or dropped with a note.
OwnedDib Drawable(OwnedDib dib, bool alphaMeant, const std::optional<Rgb>& background, const std::string& name) {
    if (!CarriesAlpha(dib.Handle())) return dib;
    SplitPicture split = SplitAlpha(dib.Handle(), name, !alphaMeant);
    if (split.alpha.Opaque()) return std::move(split.colours);
    if (background) {
        CompositeOver(split.colours.Handle(), split.alpha, *background);
    } else {
        Note(name + ": its alpha is dropped in the window (--background COLOUR composites it over a colour)");
    }
    return std::move(split.colours);
}

}  // namespace

int RunShow(const Arguments& arguments) {
    constexpr int kZoomKey = 'z';
    constexpr int kLenientKey = 'l';
    constexpr int kBackgroundKey = 0x101;
    constexpr OptionSpec kOptions[] = {
        {"zoom", kZoomKey, true}, {"lenient", kLenientKey, false}, {"background", kBackgroundKey, true}};
    int zoom = 1;
    bool lenient = false;
    std::optional<Rgb> background;
    const Arguments files = ParseOptions("show", arguments, kOptions, [&](int key, const std::string& value) {
        if (key == kZoomKey) zoom = ParsePositive("--zoom", value, 64);
        if (key == kLenientKey) lenient = true;
        if (key == kBackgroundKey) {
            background = ParseColour(value);
            if (!background) throw UsageError(BackgroundRefusal("show", value));
        }
    });
    if (files.size() != 1) throw UsageError("show: give one file");
    const std::string& file = files[0];
    bool alphaMeant = false;
    OwnedDib read = LoadPicture(file, lenient, &alphaMeant);
    const OwnedDib dib = Drawable(std::move(read), alphaMeant, background, InputName(file));
    if (std::string_view(platform::DisplayBackendName()) == "headless") {
        throw ToolError(kExitBadInput, "show: no display to show a window on (the platform runs headless)");
    }
    ShowDib(dib.Handle(), zoom, InputName(file));
    return kExitSuccess;
}

}  // namespace dibtool
