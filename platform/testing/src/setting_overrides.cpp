// Settings that tests set in-process, in front of the environment.
#include "core/settings.h"
#include "platform/testing.h"

namespace platform::testing {

void OverrideSetting(std::string_view name, std::optional<std::string_view> value) {
    core::OverrideSetting(name, value);
}

void ClearSettingOverrides() { core::ClearSettingOverrides(); }

}  // namespace platform::testing
