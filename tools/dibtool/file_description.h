// What dibtool info shows of a file: its fields in order, each as text and as JSON, and the
// describers of each format it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input_file.h"

namespace dibtool {

// One field: `label` and `text` for the text block ("" label: JSON only), `key` and `json` (a
// JSON value as written) for the JSON object.
struct Field {
    std::string key;
    std::string label;
    std::string text;
    std::string json;
};

class Description {
public:
    void Add(const std::string& key, const std::string& label, const std::string& text, const std::string& json);
    // A string value, the same in both.
    void Add(const std::string& key, const std::string& label, const std::string& value);
    // A number, in the text followed by `unit` (" bytes").
    void AddNumber(const std::string& key, const std::string& label, std::int64_t value, const std::string& unit = "");
    // A value in the JSON object only.
    void AddJson(const std::string& key, const std::string& json);

    const std::vector<Field>& Fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// A JSON string of the text. A byte that is not part of a UTF-8 sequence becomes \udcXX, as
// Python's "surrogateescape" decodes it, so that a file name maps back to its bytes.
std::string JsonString(const std::string& text);
// A JSON number of a fraction, as few digits as tell it.
std::string JsonFraction(double value);
// Pixels a metre, and the same in dots an inch: "2835 x 2835 pixels a metre (72 x 72 dpi)".
std::string ResolutionText(std::int64_t x, std::int64_t y);

// Each reads the input's headers (a stream no further than them) and throws InputError naming
// the file when it cannot: a damaged header, or one cut short (unless `lenient`).
Description DescribeBmp(Input& input, const std::string& file, bool lenient);
Description DescribePng(Input& input, const std::string& file, bool lenient);
Description DescribeNetpbm(Input& input, const std::string& file, bool lenient);

}  // namespace dibtool
