// The program's entry point on the host: the platform's start-up code runs the program.
#include "platform/startup.h"

int main(int argc, char** argv) { return platform::RunProgram(argc, argv); }
