// The per-user registry of running instances: which programs of a module run on which display,
// and the window classes each registered, so that a later instance can use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

// A window class as another process can make it again: nothing in it is an address.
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

struct InstanceRecord {
    long pid = 0;
    std::uint64_t start_time = 0;  // when the process started, in the host's clock ticks since boot
    std::string display;
    std::string module;
    bool shared = false;  // its classes are in: it is past its registration
    std::vector<SharedClass> classes;
};

// The text of a record and back. Parsing takes no more than the limits below and gives nothing
// for anything malformed: a record is data from a file that another process wrote.
inline constexpr std::size_t kLargestRecordBytes = 8192;
inline constexpr std::size_t kMostClasses = 64;
inline constexpr std::size_t kLongestName = 255;
std::string FormatRecord(const InstanceRecord& record);
std::optional<InstanceRecord> ParseRecord(std::string_view text);

// This process's membership of the registry. Every call does nothing when the registry cannot
// be used (no private directory for it): then no earlier instance is ever found.
//
// Joins the instances of `module` on `display`: under the registry's lock, finds the earliest
// live instance of them that has shared its classes, and adds this process's own record.
std::optional<InstanceRecord> JoinRegistry(const std::string& module, const std::string& display);
// Whether this process has a record in the registry.
bool InRegistry();
// Rewrites this process's record with the classes it has registered, marking it shared.
void ShareInRegistry(const std::vector<SharedClass>& classes);
// Removes this process's record.
void LeaveRegistry();

// The directory that holds the records: under $XDG_RUNTIME_DIR, else /tmp/<uid>-p16-instances;
// made with mode 0700 and used only while it is a directory of this user that nobody else can
// enter. Empty when there is none.
std::string RegistryDirectory();

}  // namespace platform::kernel
