// Notes on standard error: what dibtool did differently from what was asked, silenced by -q.
#pragma once

#include <string>

namespace dibtool {

void SetQuiet(bool quiet);
bool Quiet();
// Prints "dibtool: <text>" on standard error unless -q was given.
void Note(const std::string& text);

}  // namespace dibtool
