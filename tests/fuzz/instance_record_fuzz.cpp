// Fuzz target: an input as an instance registry record, with its class entries read as window
// classes; whatever reads must be written back to the same record.
#include <string_view>

#include "fuzz_target.h"
#include "kernel/instance_record.h"
#include "user/shared_class.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using platform::kernel::ParseRecord;
    const auto record = ParseRecord(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!record) return 0;
    for (const std::vector<std::string>& fields : record->classes) {
        const auto shared = platform::user::ParseClassFields(fields);
        if (shared && platform::user::ParseClassFields(platform::user::ClassFields(*shared)) != shared)
            __builtin_trap();
    }
    if (ParseRecord(platform::kernel::FormatRecord(*record)) != record) __builtin_trap();
    return 0;
}
