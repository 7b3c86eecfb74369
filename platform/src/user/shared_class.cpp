// The fields of a shared window class, written and read back.
#include "user/shared_class.h"

#include "kernel/instance_record.h"

#include <string_view>

namespace platform::user {
namespace {

// Has to match the number of strings that ClassFields returns, or ParseClassFields would refuse
// every class.
constexpr std::size_t kClassFieldCount = 6;
// An exclusive bound: stock:31 is accepted and stock:32 is refused.
constexpr std::uint32_t kStockObjectLimit = 32;

// Values are written in decimal, as ParseBrush reads them: the colour 0x0000FF becomes colour:255.
std::string FormatBrush(const SharedClass& shared) {
    switch (shared.brush) {
        case SharedClass::Brush::Stock: return "stock:" + std::to_string(shared.brush_value);
        case SharedClass::Brush::Colour: return "colour:" + std::to_string(shared.brush_value);
        case SharedClass::Brush::None: break;
    }
    return "none";
}

// "none" relies on the default that `shared` starts with. The brush is set only once kind and
// value are both valid, so a failure changes nothing: colour:16777215 passes, while
// colour:16777216 is over the 24-bit limit.
bool ParseBrush(std::string_view text, SharedClass& shared) {
    if (text == "none") return true;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = text.substr(0, colon);
    const auto value = kernel::ParseDecimal<std::uint32_t>(text.substr(colon + 1));
    if (!value) return false;
    if (kind == "stock" && *value < kStockObjectLimit) {
        shared.brush = SharedClass::Brush::Stock;
    } else if (kind == "colour" && *value <= 0x00FFFFFFu) {
        shared.brush = SharedClass::Brush::Colour;
    } else {
        return false;
    }
    shared.brush_value = *value;
    return true;
}

}  // namespace

// The order of the fields is the format: ParseClassFields reads them back by index, so a change
// here needs the same change there.
std::vector<std::string> ClassFields(const SharedClass& shared) {
    return {shared.name,   std::to_string(shared.style), std::to_string(shared.procedure_ordinal), shared.icon,
            shared.cursor, FormatBrush(shared)};
}

std::optional<SharedClass> ParseClassFields(const std::vector<std::string>& fields) {
    if (fields.size() != kClassFieldCount) return std::nullopt;
    SharedClass shared;
    const auto style = kernel::ParseDecimal<std::uint16_t>(fields[1]);
    const auto ordinal = kernel::ParseDecimal<std::uint16_t>(fields[2]);
    // An empty name, an ordinal of 0 or a bad brush rejects the whole class. Icon and cursor are
    // not checked, as an empty string there means none.
    if (fields[0].empty() || !style || !ordinal || *ordinal == 0 || !ParseBrush(fields[5], shared)) return std::nullopt;
    shared.name = fields[0];
    shared.style = *style;
    shared.procedure_ordinal = *ordinal;
    shared.icon = fields[3];
    shared.cursor = fields[4];
    return shared;
}

}  // namespace platform::user
