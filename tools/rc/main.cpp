// orxrc: compiles a resource script and a module definition into the C++ source of a module record.
#include <exception>
#include <iostream>
#include <map>
#include <regex>

#include "rc_compiler.h"

namespace {

// Gathers four command line options into a map, checks them and runs the compiler on them. Both
// inputs are compiled before the output is touched, so an error in either leaves an earlier output
// file as it was. The exit code is 0 for success or help, 1 for a failure with an input or the
// output, and 2 for a bad command line.
constexpr int kExitCompileError = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: orxrc --script FILE.rc --def FILE.def --function NAME --output FILE.cpp\n"
    "\n"
    "Compiles the resource script and the module definition into a C++ source that defines\n"
    "`const platform::ModuleRecord& NAME()`. The output is written only when it changes.\n"
    "\n"
    "  --script FILE    the resource script; its includes and assets are found beside it\n"
    "  --def FILE       the module definition\n"
    "  --function NAME  the name of the function that returns the module record\n"
    "  --output FILE    the C++ source to write\n"
    "  --help           show this text\n";

int UsageError(const std::string& message) {
    std::cerr << "orxrc: " << message << "\n" << kUsage;
    return kExitUsage;
}

bool IsIdentifier(const std::string& name) {
    // Built once, on the first call. regex_match has to cover the whole name, so "a-b" is refused
    // although its first letter alone would match.
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(name, identifier);
}

// One run: the options, then the script and the module definition into the source.
int Run(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (argument != "--script" && argument != "--def" && argument != "--function" && argument != "--output") {
            return UsageError("unknown argument '" + argument + "'");
        }
        if (i + 1 >= argc) return UsageError(argument + " needs a value");
        options[argument] = argv[++i];
    }
    for (const char* required : {"--script", "--def", "--function", "--output"}) {
        if (!options.contains(required)) return UsageError(std::string("missing ") + required);
    }
    if (!IsIdentifier(options["--function"])) return UsageError("--function needs a C++ identifier");

    try {
        const auto resources = rc::CompileScriptFile(options["--script"]);
        const auto module = rc::ParseModuleDefinitionFile(options["--def"]);
        const std::string source = rc::GenerateSource(module, resources, options["--function"]);
        if (!rc::WriteFileIfChanged(options["--output"], source)) {
            std::cerr << "orxrc: cannot write '" << options["--output"] << "'\n";
            return kExitCompileError;
        }
    } catch (const rc::CompileError& error) {
        std::cerr << "orxrc: " << error.what() << "\n";
        return kExitCompileError;
    }
    return 0;
}

}  // namespace

// What no step names (memory, a regular expression the library cannot run) ends the run in one
// line as a compile error would, not in std::terminate.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "orxrc: " << error.what() << "\n";
        return kExitCompileError;
    }
}
