// The driver table, the selection loop that walks it, and the backend of this run.
#include "backend/backend.h"

#include <algorithm>
#include <string_view>

#include "backend/headless/headless.h"
#include "core/error_stream.h"
#include "core/settings.h"

namespace platform::backend {
namespace {

// The table: the drivers that backend libraries entered, in the order they did, then the one
// built in.
std::vector<const Driver*>& Table() {
    static std::vector<const Driver*> table{&headless::kDriver};
    return table;
}
constexpr std::size_t kBuiltInDrivers = 1;
// The order tried when no setting names one, whether or not each driver is built in, so that a
// run without a display says that it fell back to headless.
const std::vector<std::string> kDefaultOrder = {"sdl2", "headless"};

const Driver* FindDriver(std::span<const Driver* const> drivers, std::string_view name) {
    for (const Driver* driver : drivers) {
        if (name == driver->name) return driver;
    }
    return nullptr;
}

std::vector<std::string> NamesOf(std::span<const Driver* const> drivers) {
    std::vector<std::string> names;
    for (const Driver* driver : drivers) names.emplace_back(driver->name);
    return names;
}

void ListNames(std::ostream& out, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << names[i];
}

// Why a driver did not start, "" when it does not say.
std::string ReasonOf(const Driver* driver) {
    const char* why = driver != nullptr && driver->why_not_started != nullptr ? driver->why_not_started() : nullptr;
    return why != nullptr ? why : "";
}

// " (name: why; ...)" for the drivers that said why they did not start, the name left out when
// only one was tried.
void ListReasons(std::ostream& out, const std::vector<std::string>& names, const std::vector<std::string>& reasons) {
    bool first = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (reasons[i].empty()) continue;
        out << (first ? " (" : "; ");
        if (names.size() > 1) out << names[i] << ": ";
        out << reasons[i];
        first = false;
    }
    if (!first) out << ")";
}

Selection SelectForThisRun(const std::vector<std::string>& named) {
    const std::vector<std::string>& order = named.empty() ? kDefaultOrder : named;
    for (const std::string& name : order) {
        if (FindDriver(Drivers(), name) == nullptr) LoadDriverLibrary(name);
    }
    return SelectBackend(Drivers(), order, core::ErrorStream());
}

// The backend of this run, once chosen.
struct RunBackend {
    bool chosen = false;
    Selection selection;
    Backend nothing;  // stands in when no backend starts
};

RunBackend& TheRunBackend() {
    static RunBackend run;
    return run;
}

}  // namespace

ScreenSize Backend::Screen() const {
    const core::Settings& settings = core::CurrentSettings();
    return ScreenSize{settings.screen_width, settings.screen_height};
}

std::span<const Driver* const> Drivers() { return Table(); }

void RegisterDriver(const Driver& driver) {
    std::vector<const Driver*>& table = Table();
    if (std::find(table.begin(), table.end(), &driver) != table.end()) return;
    table.insert(table.end() - static_cast<std::ptrdiff_t>(kBuiltInDrivers), &driver);
}

Selection SelectBackend(std::span<const Driver* const> drivers, const std::vector<std::string>& order,
                        std::ostream& errors) {
    const std::vector<std::string> names = order.empty() ? NamesOf(drivers) : order;
    std::vector<std::string> unavailable;
    std::vector<std::string> reasons;
    for (const std::string& name : names) {
        const Driver* driver = FindDriver(drivers, name);
        std::unique_ptr<Backend> backend = driver != nullptr ? driver->create() : nullptr;
        if (backend == nullptr) {
            unavailable.push_back(name);
            reasons.push_back(ReasonOf(driver));
            continue;
        }
        if (!unavailable.empty()) {
            errors << "platform: ";
            ListNames(errors, unavailable);
            errors << " not available";
            ListReasons(errors, unavailable, reasons);
            errors << "; using " << driver->name << " (" << driver->description << ")\n";
        }
        return Selection{std::move(backend), driver};
    }
    errors << "platform: no backend could start (tried ";
    ListNames(errors, names);
    errors << ")";
    ListReasons(errors, unavailable, reasons);
    errors << "\n";
    return Selection{};
}

Backend& ActiveBackend() {
    RunBackend& run = TheRunBackend();
    if (!run.chosen) {
        run.selection = SelectForThisRun(core::CurrentSettings().backends);
        run.chosen = true;
    }
    return run.selection.backend != nullptr ? *run.selection.backend : run.nothing;
}

void EndActiveBackend() {
    RunBackend& run = TheRunBackend();
    run.selection = Selection{};
    run.chosen = false;
}

const char* ActiveBackendName() {
    ActiveBackend();
    const Driver* driver = TheRunBackend().selection.driver;
    return driver != nullptr ? driver->name : "none";
}

}  // namespace platform::backend
