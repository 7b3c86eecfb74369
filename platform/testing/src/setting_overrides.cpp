// Settings that tests set in-process, in front of the environment: the core's settings source.
#include <map>
#include <string>

#include "core/settings.h"
#include "platform/testing.h"

namespace platform::testing {
namespace {

// Read and changed only under the core's settings lock (ChangeSettingsSource).
std::map<std::string, std::optional<std::string>, std::less<>>& Overrides() {
    static std::map<std::string, std::optional<std::string>, std::less<>> overrides;
    return overrides;
}

bool LookUpOverride(const char* name, const char*& value) {
    const auto& overrides = Overrides();
    const auto it = overrides.find(std::string_view(name));
    if (it == overrides.end()) return false;
    value = it->second ? it->second->c_str() : nullptr;
    return true;
}

}  // namespace

void OverrideSetting(std::string_view name, std::optional<std::string_view> value) {
    core::ChangeSettingsSource(LookUpOverride, [&] {
        Overrides()[std::string(name)] = value ? std::optional<std::string>(*value) : std::nullopt;
    });
}

void ClearSettingOverrides() {
    core::ChangeSettingsSource(LookUpOverride, [] { Overrides().clear(); });
}

}  // namespace platform::testing
