// Notes on standard error: what dibtool did differently from what was asked, silenced by -q.
#include "notes.h"

#include "console.h"

namespace dibtool {
namespace {

bool g_quiet = false;

}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool Quiet() { return g_quiet; }

void Note(const std::string& text) {
    if (!g_quiet) PrintError("dibtool: " + text + '\n');
}

}  // namespace dibtool
