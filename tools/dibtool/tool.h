// dibtool's whole run, behind main (main.cpp) and the tests' build of dibtool that checks what a
// run leaves behind.
#pragma once

namespace dibtool {

// Runs dibtool on its command line; returns the exit code.
int Main(int argc, char** argv);

}  // namespace dibtool
