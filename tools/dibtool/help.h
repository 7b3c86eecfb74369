// dibtool's help texts: the overview and each command's own.
#pragma once

#include <string>

namespace dibtool {

extern const char* const kUsage;
// The command's help, or nullptr for a name that is not a command.
const char* CommandHelp(const std::string& command);

}  // namespace dibtool
