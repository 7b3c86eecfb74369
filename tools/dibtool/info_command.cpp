// dibtool info: what each file's headers say, whatever its format, as text blocks or as JSON.
#include <algorithm>
#include <string>

#include "commands.h"
#include "console.h"
#include "dib_io.h"
#include "file_description.h"
#include "netpbm_files.h"
#include "options.h"
#include "png_files.h"
#include "tool_error.h"

namespace dibtool {
namespace {

// The labels line up their values in this column.
constexpr std::size_t kLabelColumn = 14;

// BMP is the fallback rather than a tested format, so an input that neither test recognises goes
// to DescribeBmp.
Description Describe(const std::string& file, bool lenient) {
    Input input(file, kHeadBytes);
    // A stream's Head is empty until it is read here, and both tests look at it. The result is
    // ignored because a shorter input is still tested on the bytes it has.
    input.ReadHead(kPngSignatureBytes);
    if (IsPng(input.Head())) return DescribePng(input, file, lenient);
    if (IsNetpbm(input.Head())) return DescribeNetpbm(input, file, lenient);
    return DescribeBmp(input, file, lenient);
}

void PrintText(const std::string& file, const Description& description) {
    std::string text = file + '\n';
    for (const Field& field : description.Fields()) {
        if (field.label.empty()) continue;
        std::string label = field.label + ":";
        // "Size:" is padded to 14 characters; a label that reaches 14 with its colon still gets
        // one space.
        label.resize(std::max(kLabelColumn, label.size() + 1), ' ');
        text += "  " + label + field.text + '\n';
    }
    PrintOut(text);
}

// Ends without a comma or newline, since RunInfo writes the separator once it knows that another
// object follows.
void PrintJson(const std::string& file, const Description& description) {
    std::string text = "  {\"file\": " + JsonString(file);
    for (const Field& field : description.Fields()) text += ", \"" + field.key + "\": " + field.json;
    PrintOut(text + "}");
}

}  // namespace

int RunInfo(const Arguments& arguments) {
    constexpr int kJsonKey = 'j';
    constexpr int kLenientKey = 'l';
    constexpr OptionSpec kOptions[] = {{"json", kJsonKey, false}, {"lenient", kLenientKey, false}};
    bool json = false;
    bool lenient = false;
    const Arguments files = ParseOptions("info", arguments, kOptions, [&](int key, const std::string&) {
        // ORed, so a repeated switch does no harm and one key leaves the other's flag alone.
        json = json || key == kJsonKey;
        lenient = lenient || key == kLenientKey;
    });
    if (files.empty()) throw UsageError("info: no file given");

    // Every file is described that can be; the others are named on standard error.
    int code = kExitSuccess;
    bool first = true;
    if (json) PrintOut("[\n");
    for (const std::string& file : files) {
        try {
            // The description is complete before anything is printed, so a file that fails in it
            // leaves no separator or half an object in the output.
            const Description description = Describe(file, lenient);
            if (json) {
                if (!first) PrintOut(",\n");
                PrintJson(file, description);
            } else {
                if (!first) PrintOut("\n");
                PrintText(file, description);
            }
            // Cleared only after a success: when the first file fails, the second is printed
            // without a comma before it.
            first = false;
        } catch (const ToolError& error) {
            PrintError(std::string("dibtool: ") + error.what() + '\n');
            // With several failures the last one's code is returned.
            code = error.Code();
        }
    }
    // With nothing described the array closes as "[\n]\n", which is still valid JSON.
    if (json) PrintOut(first ? "]\n" : "\n]\n");
    return code;
}

}  // namespace dibtool
