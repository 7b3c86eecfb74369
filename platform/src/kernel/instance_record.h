// The text of an instance registry record: which process of which module runs on which display,
// and the classes it offers later instances, each kept as the fields that USER wrote.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

struct InstanceRecord {
    long pid = 0;
    std::uint64_t start_time = 0;  // when the process started, in the host's clock ticks since boot
    std::string display;
    std::string module;
    bool shared = false;  // its classes are in: it is past its registration
    // One entry per "class" line: its fields, decoded. What they mean is USER's business.
    std::vector<std::vector<std::string>> classes;

    bool operator==(const InstanceRecord&) const = default;
};

// Parsing takes no more than these limits and gives nothing for anything malformed: a record is
// data from a file that another process wrote.
inline constexpr std::size_t kLargestRecordBytes = 8192;
inline constexpr std::size_t kMostClasses = 64;
inline constexpr std::size_t kMostClassFields = 16;
inline constexpr std::size_t kLongestName = 255;  // of any field, decoded

std::string FormatRecord(const InstanceRecord& record);

// A number of a record's fields and of its readers: decimal digits and nothing else.
template <class Number>
std::optional<Number> ParseDecimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}
std::optional<InstanceRecord> ParseRecord(std::string_view text);

}  // namespace platform::kernel
