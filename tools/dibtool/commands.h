// The dibtool commands; each takes the arguments after its name and returns the exit code, or
// throws ToolError.
#pragma once

#include "options.h"

namespace dibtool {

int RunInfo(const Arguments& arguments);
int RunConvert(const Arguments& arguments);
int RunBlank(const Arguments& arguments);
int RunPalette(const Arguments& arguments);
int RunShow(const Arguments& arguments);

}  // namespace dibtool
