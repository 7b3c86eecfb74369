// Fuzz target: an input as a module definition, and the source generated from it.
#include <string_view>

#include "fuzz_target.h"
#include "rc_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        rc::GenerateSource(rc::ParseModuleDefinition(text, "fuzz.def"), {}, "FuzzModule");
    } catch (const rc::CompileError&) {
        // A refused definition is a result like any other.
    }
    return 0;
}
