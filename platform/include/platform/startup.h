// The start-up code's side of a program: the hooks a program provides, and the run around them.
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

// Provided by the program: its module record (resources, exports) and its entry point.
const platform::ModuleRecord& ProgramModule();
std::int16_t PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, std::int16_t nCmdShow);

namespace platform {

// One run of the program, as the start-up code makes it: picks the backend, creates the instance
// of ProgramModule(), calls WinMain with the earlier instance of the module running on the same
// display (0 when there is none, and always on a screen of the program's own), the command line (argv[1..] joined
// by spaces) and the show command of the settings, saves the screen when a setting asks for it,
// ends the instance and returns WinMain's result. 1 when no instance can be created.
int RunProgram(int argc, char** argv);
// The status that RunProgram ends the process with, at once, when the backend loses its display:
// 1 unless set otherwise.
void SetLostDisplayExitStatus(int status);

// Makes the instance the running task's: the global and local memory, device contexts and GDI
// objects made from then on are its own. RunProgram does this for the program's instance.
void StartInstance(HINSTANCE instance);

// Ends an instance as a program's exit does: its windows are destroyed, its classes, icons and
// cursors go, the message queue is emptied, the memory contexts, GDI objects and global and
// local memory that it still owns are freed (blocks locked or not, as a task's exit freed them;
// an object that a context of another holds selected stays), then the instance itself goes
// (DestroyInstance).
void EndInstance(HINSTANCE instance);

}  // namespace platform
