// The dibtool commands; each takes the arguments after its name and returns the exit code, or
// throws ToolError.
#pragma once

#include <string>
#include <vector>

namespace dibtool {

using Arguments = std::vector<std::string>;

int RunInfo(const Arguments& arguments);
int RunConvert(const Arguments& arguments);
int RunBlank(const Arguments& arguments);
int RunPalette(const Arguments& arguments);
int RunShow(const Arguments& arguments);

}  // namespace dibtool
