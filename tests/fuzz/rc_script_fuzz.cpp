// Fuzz target: an input as a resource script, compiled as if it stood beside the program's own
// resources (so its includes and assets can name them), and the source generated from it.
#include <string_view>

#include "fuzz_target.h"
#include "rc_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<rc::Resource> resources =
            rc::CompileScript(text, std::filesystem::path(ORX_RESOURCES_DIR) / "fuzz.rc");
        rc::GenerateSource(rc::ModuleDefinition{}, resources, "FuzzModule");
    } catch (const rc::CompileError&) {
        // A refused script is a result like any other.
    }
    return 0;
}
