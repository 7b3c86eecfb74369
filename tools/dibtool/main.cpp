// dibtool: a command-line tool over the packed-DIB utilities.
#include "tool.h"

int main(int argc, char** argv) { return dibtool::Main(argc, argv); }
