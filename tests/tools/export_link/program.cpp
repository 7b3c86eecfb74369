// A program with one window procedure of its own, and a function of another form.
#include "platform/kernel.h"
#include "platform/user.h"

const platform::ModuleRecord& ProgramModule();

LRESULT CALLBACK DEFINEDPROC(HWND, UINT, WPARAM, LPARAM) { return 0; }
int NOTAWINDOWPROC() { return 0; }

int main() { return ProgramModule().exports.empty() ? 1 : 0; }
