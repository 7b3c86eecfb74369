// Backends that live in libraries of their own, loaded by name from the core's directory, or,
// where a program carries the core itself, from the program's.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include <string>
#include <string_view>

#include "backend/backend.h"

namespace platform::backend {
namespace {

struct LoadableBackend {
    std::string_view name;  // the driver's name
    const char* file;       // its library's path from the core's directory
};

constexpr LoadableBackend kLoadable[] = {{"sdl2", ORX_SDL2_BACKEND_FILE}};

// The directory part of `path`, with its final '/'; empty when it has none.
std::string DirectoryPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The directory that the core was loaded from, with its final '/': its own library's, or the
// program's file (not the name it was started by) when the core is part of the program. Empty when
// it cannot be told, and the loader then searches its usual places.
std::string DirectoryOfTheCore() {
#ifdef ORX_BACKEND_FROM_PROGRAM_DIRECTORY
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
    return DirectoryPart(std::string_view(path, static_cast<std::size_t>(length)));
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadDriverLibrary), &info) == 0 || info.dli_fname == nullptr) return {};
    return DirectoryPart(info.dli_fname);
#endif
}

}  // namespace

bool LoadDriverLibrary(std::string_view name) {
    for (const LoadableBackend& loadable : kLoadable) {
        if (loadable.name != name) continue;
        const std::string path = DirectoryOfTheCore() + loadable.file;
        // The library stays loaded for the rest of the run: its driver is in the table now. Its
        // calls are bound as they are first made, as for a linked library: binding all of SDL's
        // and its fifty libraries' at once would hold up the first frame.
        return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
    }
    return false;
}

}  // namespace platform::backend
