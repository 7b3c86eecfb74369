// dibtool: a command-line tool over the packed-DIB utilities.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <iostream>
#include <string>

#include "platform/testing.h"

#include "commands.h"
#include "tool_error.h"

#ifndef DIBTOOL_VERSION
#define DIBTOOL_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "usage: dibtool COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info FILE... [--json]        the header of each file as read\n"
    "  convert IN OUT [--bits 1|4|8|24] [--rle] [--palette-indices]\n"
    "                               write OUT by its extension: .bmp (at the depth of IN, or\n"
    "                               --bits; --rle gives BI_RLE8 at 8 and BI_RLE4 at 4 bits;\n"
    "                               --palette-indices maps the pixels through IN's palette),\n"
    "                               .ppm (binary P6) or .pam with the decoded pixels\n"
    "  blank OUT --bits N --size WxH  a new bitmap, cleared to colour 0\n"
    "  palette FILE                 the colour table: index, red, green, blue, #rrggbb\n"
    "  show FILE [--zoom N]         a window that draws the bitmap until it is closed\n"
    "\n"
    "options:\n"
    "  --help                       this text\n"
    "  --version                    the version\n"
    "\n"
    "exit codes: 0 success, 1 a file that cannot be read or written, 2 bad usage\n";

int Dispatch(const std::string& command, const dibtool::Arguments& arguments) {
    if (command == "info") return dibtool::RunInfo(arguments);
    if (command == "convert") return dibtool::RunConvert(arguments);
    if (command == "blank") return dibtool::RunBlank(arguments);
    if (command == "palette") return dibtool::RunPalette(arguments);
    if (command == "show") return dibtool::RunShow(arguments);
    throw dibtool::UsageError("unknown command '" + command + "'");
}

// With DIBTOOL_CHECK_HANDLES set (the tests set it), a run that leaves a platform handle or lock
// behind says so and exits with 3, so that every path is checked for what it frees.
int CheckHandlesLeft(int code) {
    if (std::getenv("DIBTOOL_CHECK_HANDLES") == nullptr) return code;
    using platform::testing::HandleKind;
    std::size_t left = 0;
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        left += platform::testing::LiveHandles(static_cast<HandleKind>(kind));
        left += platform::testing::HeldLocks(static_cast<HandleKind>(kind));
    }
    if (left == 0) return code;
    std::cerr << "dibtool: " << left << " platform handles or locks left behind\n";
    return 3;
}

int Run(const dibtool::Arguments& all) {
    try {
        return Dispatch(all[0], dibtool::Arguments(all.begin() + 1, all.end()));
    } catch (const dibtool::ToolError& error) {
        std::cerr << "dibtool: " << error.what() << '\n';
        if (error.Code() == dibtool::kExitBadUsage) std::cerr << "Try 'dibtool --help'.\n";
        return error.Code();
    } catch (const std::bad_alloc&) {
        std::cerr << "dibtool: out of memory\n";
        return dibtool::kExitBadInput;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const dibtool::Arguments all(argv + 1, argv + argc);
    for (const std::string& argument : all) {
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return dibtool::kExitSuccess;
        }
        if (argument == "--version") {
            std::cout << "dibtool " << DIBTOOL_VERSION << '\n';
            return dibtool::kExitSuccess;
        }
    }
    if (all.empty()) {
        std::cerr << kUsage;
        return dibtool::kExitBadUsage;
    }
    return CheckHandlesLeft(Run(all));
}
