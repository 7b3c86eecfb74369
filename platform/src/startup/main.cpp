// The program's entry point on the host: the platform's start-up code answers --help and
// --version itself, and otherwise runs the program.
#include <cstdio>
#include <cstring>

#include "core/end_request.h"
#include "platform/startup.h"

#ifndef ORX_PLATFORM_VERSION
#define ORX_PLATFORM_VERSION "0"
#endif

namespace {

// The platform's settings, as `--help` lists them; the program itself takes no arguments.
constexpr const char* kHelp =
    "usage: %s [-h | --help | --version]\n"
    "\n"
    "%s takes no arguments of its own. The platform it runs on reads these\n"
    "environment variables:\n"
    "\n"
    "  P16_BACKEND         sdl2, headless, or a comma list in order of preference\n"
    "                      (default sdl2,headless: the first that starts)\n"
    "  P16_SCREEN_SIZE     WxH, the headless screen (default 1024x768): 1 to 32767\n"
    "                      pixels a side, at most 268427264 in all (32767x8192)\n"
    "  P16_AUDIO           realtime (default), fast (headless only: sounds as fast as\n"
    "                      they are fed) or none (as without a wave device: the run\n"
    "                      ends once the screen is painted)\n"
    "  P16_SAVE_SCREEN     a path: the screen is saved there as a 24-bit BMP file\n"
    "  P16_SAVE_SCREEN_AT  sound-start or exit (default sound-start)\n"
    "  P16_SHOW_COMMAND    the show command handed to the program, as a name\n"
    "                      (SW_SHOWMINNOACTIVE) or a number (default SW_SHOWNORMAL)\n"
    "  P16_GLOBAL_MEMORY   the most bytes of global memory live at once, such as 64M or 2G\n"
    "                      (default the machine's memory); at least what the program\n"
    "                      is loaded with (its preloaded resources)\n"
    "\n"
    "A value that cannot be used or honoured gives one line on standard error and\n"
    "the default.\n"
    "\n"
    "See the manual page %s(1).\n";

// -h, --help and --version are the start-up code's own: they answer before the platform starts,
// so asking for them never covers the screen. Every other argument goes to the program as its
// command line. Gives the exit code when one of them was answered, else -1.
int AnswerStartupOption(int argc, char** argv) {
    const char* name = ProgramModule().name;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(kHelp, name, name, name);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, ORX_PLATFORM_VERSION);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: a signal at any later moment ends the run cleanly.
    platform::core::InstallEndSignalHandlers();
    // The program's exit code is its own, 0 on every path: a lost display ends the run as its
    // sound's end would have, only sooner.
    platform::SetLostDisplayExitStatus(0);
    const int answered = AnswerStartupOption(argc, argv);
    if (answered >= 0) return answered;
    return platform::RunProgram(argc, argv);
}
