// The driver table, the selection loop that walks it, and the backend of this run.
#include "backend/backend.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "backend/headless/headless.h"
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
    return SelectBackend(Drivers(), order, std::cerr);
}

// The screen and display that a driver tells while its create() still runs.
struct EarlyDisplay {
    ScreenSize screen;
    std::string name;
};

// The backend of this run, chosen once, on the program's thread or on one of its own. The flags
// and the early display are under `mutex_`; the selection is written once under it and read
// without it only after `chosen_` has been seen set.
class Active {
public:
    // A selection still running here would use statics that went before this one (those first
    // made on its thread): RunProgram waits for the selection before the process exits.
    ~Active() { JoinSelecting(); }

    // `onThread`: chosen on a thread of its own, else here and now.
    void Start(bool onThread) {
        std::unique_lock lock(mutex_);
        if (started_) return;
        started_ = true;
        const std::vector<std::string> named = core::CurrentSettings().backends;
        if (onThread) {
            try {
                selecting_ = std::thread([this, named] { Finish(SelectForThisRun(named)); });
                return;
            } catch (const std::system_error&) {
                // No thread to be had: chosen here and now.
            }
        }
        lock.unlock();
        Finish(SelectForThisRun(named));
    }

    Backend& Get() {
        Start(false);
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return chosen_; });
        }
        JoinSelecting();
        return selection_.backend != nullptr ? *selection_.backend : nothing_;
    }
    const Driver* DriverChosen() {
        Get();
        return selection_.driver;
    }

    void Tell(const ScreenSize& screen, const std::string& name) {
        const std::lock_guard lock(mutex_);
        early_display_ = EarlyDisplay{screen, name};
        changed_.notify_all();
    }
    // What the driver told while starting, waiting until it has or the selection is over.
    std::optional<EarlyDisplay> WaitForEarlyDisplay() {
        Start(false);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return chosen_ || early_display_; });
        return early_display_;
    }

private:
    void Finish(Selection selection) {
        const std::lock_guard lock(mutex_);
        selection_ = std::move(selection);
        chosen_ = true;
        changed_.notify_all();
    }
    void JoinSelecting() {
        std::call_once(joined_, [this] {
            if (selecting_.joinable()) selecting_.join();
        });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool chosen_ = false;
    std::optional<EarlyDisplay> early_display_;
    std::thread selecting_;
    std::once_flag joined_;
    Selection selection_;  // written once, before chosen_ is set
    Backend nothing_;      // stands in when no backend starts
};

Active& TheActive() {
    static Active active;
    return active;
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

Backend& ActiveBackend() { return TheActive().Get(); }

void StartBackendSelection() {
    // Read before the selection exists, so that they outlast a selection still running at exit.
    core::CurrentSettings();
    TheActive().Start(true);
}

const char* ActiveBackendName() {
    const Driver* driver = TheActive().DriverChosen();
    return driver != nullptr ? driver->name : "none";
}

void TellDisplay(const ScreenSize& screen, const std::string& name) { TheActive().Tell(screen, name); }

ScreenSize ScreenOfThisRun() {
    if (const std::optional<EarlyDisplay> early = TheActive().WaitForEarlyDisplay()) return early->screen;
    return ActiveBackend().Screen();
}

std::string DisplayNameOfThisRun() {
    if (const std::optional<EarlyDisplay> early = TheActive().WaitForEarlyDisplay()) return early->name;
    return ActiveBackend().DisplayName();
}

}  // namespace platform::backend
