// Backends that live in libraries of their own, loaded by name from the core's directory.
#include <dlfcn.h>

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

// The directory that the core's own library was loaded from, with its final '/'; empty when it
// cannot be told, and the loader then searches its usual places.
std::string DirectoryOfTheCore() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadDriverLibrary), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string_view path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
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
