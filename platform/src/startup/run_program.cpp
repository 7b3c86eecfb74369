// One run of the program, from the backend's selection to the end of its instance.
#include <string>

#include "backend/backend.h"
#include "core/settings.h"
#include "platform/startup.h"
#include "platform/user.h"
#include "user/window_system.h"

namespace platform {
namespace {

std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// The instance's life, from its making to its end, with the backend chosen beside it.
int RunInstance(int argc, char** argv) {
    user::InstallWaitPump();  // the screen is saved when the sound starts, windows or none
    user::ForgetSavedScreen();
    const HINSTANCE instance = CreateInstance(ProgramModule());
    if (instance == 0) return 1;
    StartInstance(instance);
    std::string commandLine = CommandLine(argc, argv);
    const auto showCommand = static_cast<std::int16_t>(core::CurrentSettings().show_command);
    // An earlier instance of the module on this display has registered the classes for this one.
    const HINSTANCE previous = user::JoinEarlierInstances(instance);
    const std::int16_t result = WinMain(instance, previous, commandLine.data(), showCommand);
    user::SaveScreenAtExit();
    EndInstance(instance);
    user::LeaveInstances();
    return result;
}

}  // namespace

int RunProgram(int argc, char** argv) {
    // Chosen beside the program's own start-up, which waits for it where it needs the backend; the
    // selection says on standard error when it falls back.
    backend::StartBackendSelection();
    const int result = RunInstance(argc, argv);
    // A run that ends before it needs the backend (no instance, or a program that gives up early)
    // waits for the selection here, not as the process exits: statics first made on the
    // selection's thread (the driver table, a driver's own) would be destroyed while it used them.
    backend::ActiveBackend();
    return result;
}

}  // namespace platform
