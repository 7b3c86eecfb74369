// One run of the program: the backend started, the instance's life, then the mixer and the backend
// torn down in that order; or, should the display be lost, the run's end at once.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>

#include "backend/backend.h"
#include "core/settings.h"
#include "mmsystem/player.h"
#include "platform/startup.h"
#include "platform/user.h"
#include "user/window_system.h"

namespace platform {
namespace {

std::atomic<int> lostDisplayExitStatus{1};

// The display has gone under the run: one line on standard error, the instance's record out of
// the registry (it would make the next run on this display look for classes of a process that is
// gone), and the process ends. No destructors and no atexit handlers: they would tear the backend
// down on the dead connection. Leak checking goes too, with the memory the process still holds.
[[noreturn]] void EndOnLostDisplay(const char* display) {
    std::cerr << "platform: the connection to display " << (display != nullptr ? display : "?")
              << " was lost; the program ends\n";
    user::LeaveInstances();
    ::_exit(lostDisplayExitStatus);
}

std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// The bytes of the resources that a module asks to have loaded with it.
std::uint64_t PreloadedBytes(const ModuleRecord& module) {
    std::uint64_t bytes = 0;
    for (const ResourceRecord& resource : module.resources) {
        if ((resource.options & RES_PRELOAD) != 0) bytes += resource.bytes.size();
    }
    return bytes;
}

// The instance's life, from its making to its end.
int RunInstance(int argc, char** argv) {
    // A module is loaded with its preloaded resources, so a ceiling that cannot hold them is one
    // under which the program cannot be started at all: it is refused, not obeyed.
    const ModuleRecord& module = ProgramModule();
    core::RequireGlobalMemory(PreloadedBytes(module),
                              std::string("that ") + module.name + " loads as it starts (its preloaded resources)",
                              std::cerr);
    user::InstallWaitPump();  // the screen is saved when the sound starts, windows or none
    user::ForgetSavedScreen();
    const HINSTANCE instance = CreateInstance(module);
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

void SetLostDisplayExitStatus(int status) { lostDisplayExitStatus = status; }

int RunProgram(int argc, char** argv) {
    backend::SetDisplayLostEnd(EndOnLostDisplay);
    // Started before anything else of the run, on this thread, which SDL's video then keeps: it
    // pumps events and makes windows only where it started. It says on standard error when it
    // falls back to another backend.
    backend::ActiveBackend();
    const int result = RunInstance(argc, argv);
    // Torn down in reverse: the mixer, which feeds the audio device from a thread of its own,
    // then the backend (its audio device, its windows, the host's libraries).
    mmsystem::Player::End();
    backend::EndActiveBackend();
    return result;
}

}  // namespace platform
