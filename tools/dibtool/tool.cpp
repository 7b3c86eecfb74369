// dibtool's run: the options before the command, the command, and what an error makes of the exit.
#include "tool.h"

#include <getopt.h>

#include <new>
#include <string>

#include "commands.h"
#include "console.h"
#include "end_signals.h"
#include "help.h"
#include "notes.h"
#include "options.h"
#include "tool_error.h"

#ifndef DIBTOOL_VERSION
#define DIBTOOL_VERSION "0"
#endif

namespace {

// dibtool help [COMMAND].
int PrintHelp(const dibtool::Arguments& arguments) {
    if (arguments.empty()) {
        dibtool::PrintOut(dibtool::kUsage);
        return dibtool::kExitSuccess;
    }
    const char* help = dibtool::CommandHelp(arguments[0]);
    if (arguments.size() > 1 || help == nullptr) throw dibtool::UsageError("help: no command '" + arguments[0] + "'");
    dibtool::PrintOut(help);
    return dibtool::kExitSuccess;
}

int Dispatch(const std::string& command, const dibtool::Arguments& arguments) {
    // The commands that write files remove what they were writing when a signal ends them; the
    // others end as the signal's default action has them.
    if (command == "convert" || command == "blank") dibtool::InstallEndSignalHandlers();
    if (command == "info") return dibtool::RunInfo(arguments);
    if (command == "convert") return dibtool::RunConvert(arguments);
    if (command == "blank") return dibtool::RunBlank(arguments);
    if (command == "palette") return dibtool::RunPalette(arguments);
    if (command == "show") return dibtool::RunShow(arguments);
    if (command == "help") return PrintHelp(arguments);
    throw dibtool::UsageError("unknown command '" + command + "'");
}

int Run(const dibtool::Arguments& all) {
    try {
        return Dispatch(all[0], dibtool::Arguments(all.begin() + 1, all.end()));
    } catch (const dibtool::HelpRequest& request) {
        if (const char* help = dibtool::CommandHelp(request.command)) dibtool::PrintOut(help);
        return dibtool::kExitSuccess;
    } catch (const dibtool::ToolError& error) {
        dibtool::PrintError(std::string("dibtool: ") + error.what() + '\n');
        if (error.Code() == dibtool::kExitBadUsage) {
            const bool command = dibtool::CommandHelp(all[0]) != nullptr;
            dibtool::PrintError("Try 'dibtool " + (command ? "help " + all[0] : std::string("--help")) + "'.\n");
        }
        return error.Code();
    } catch (const std::bad_alloc&) {
        dibtool::PrintError("dibtool: out of memory\n");
        return dibtool::kExitBadInput;
    }
}

// The options before the command: -q, -h, -V. Returns the index of the command, or an exit code
// through `exit` when the options answered already.
int GlobalOptions(int argc, char** argv, int& exit) {
    constexpr option kOptions[] = {{"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {nullptr, 0, nullptr, 0}};
    opterr = 0;
    exit = -1;
    // '+': the first word that is not an option is the command; what follows is its own. Read once,
    // on the main thread, before any other thread starts.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    for (int key; exit < 0 && (key = getopt_long(argc, argv, "+qhV", kOptions, nullptr)) != -1;) {
        if (key == 'q') {
            dibtool::SetQuiet(true);
        } else if (key == 'h') {
            dibtool::PrintOut(dibtool::kUsage);
            exit = dibtool::kExitSuccess;
        } else if (key == 'V') {
            dibtool::PrintOut("dibtool " DIBTOOL_VERSION "\n");
            exit = dibtool::kExitSuccess;
        } else {
            dibtool::PrintError(std::string("dibtool: unknown option ") + argv[optind - 1] +
                                "\nTry 'dibtool --help'.\n");
            exit = dibtool::kExitBadUsage;
        }
    }
    return optind;
}

}  // namespace

int dibtool::Main(int argc, char** argv) {
    int exit = -1;
    const int command = GlobalOptions(argc, argv, exit);
    if (exit >= 0) return exit;
    if (command >= argc) {
        dibtool::PrintError(dibtool::kUsage);
        return dibtool::kExitBadUsage;
    }
    return Run(dibtool::Arguments(argv + command, argv + argc));
}
