// A window class as another process of the same program can register it again: nothing in it is
// an address. It travels as the fields of one class entry of an instance registry record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::user {

struct SharedClass {
    enum class Brush : std::uint8_t { None, Stock, Colour };

    std::string name;
    std::uint16_t style = 0;
    std::uint16_t procedure_ordinal = 0;  // the export of the module that is its procedure
    std::string icon;                     // a resource name of the module, empty for none
    std::string cursor;                   // likewise, or "arrow" for the system's arrow
    Brush brush = Brush::None;
    std::uint32_t brush_value = 0;  // the stock object's number, or the colour (0x00BBGGRR)

    bool operator==(const SharedClass&) const = default;
};

// NAME STYLE ORDINAL ICON CURSOR BRUSH, the brush as "none", "stock:N" or "colour:0xBBGGRR in
// decimal". Parsing gives nothing for fields that are not such a class.
std::vector<std::string> ClassFields(const SharedClass& shared);
std::optional<SharedClass> ParseClassFields(const std::vector<std::string>& fields);

}  // namespace platform::user
