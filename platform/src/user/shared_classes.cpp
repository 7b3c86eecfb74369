// Window classes shared between the instances of a module on one display: an instance records
// the classes it registered in the instance registry, and a later one registers them again for
// itself, with its own copy of each class brush.
#include <optional>
#include <set>
#include <string_view>

#include "backend/backend.h"
#include "core/handles.h"
#include "gdi/objects.h"
#include "kernel/instance_registry.h"
#include "user/shared_class.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

struct Joined {
    HINSTANCE previous = 0;       // the handle that stands for the earlier instance
    std::vector<HBRUSH> brushes;  // made for its classes, deleted when this instance has ended
};

Joined& TheJoined() {
    static Joined joined;
    return joined;
}

// The window procedure that the module exports under `ordinal`; null when there is none.
WNDPROC ExportedProcedure(const ModuleRecord& module, WORD ordinal) {
    for (const ExportRecord& entry : module.exports) {
        // The module's table was generated with every export declared as a window procedure.
        if (entry.ordinal == ordinal) return reinterpret_cast<WNDPROC>(entry.procedure);
    }
    return nullptr;
}

std::optional<WORD> OrdinalOf(const ModuleRecord& module, WNDPROC procedure) {
    for (const ExportRecord& entry : module.exports) {
        if (ExportedProcedure(module, entry.ordinal) == procedure) return entry.ordinal;
    }
    return std::nullopt;
}

std::optional<int> StockNumberOf(HBRUSH brush) {
    for (int number = 0; number <= DEFAULT_PALETTE; ++number) {
        if (GetStockObject(number) == brush) return number;
    }
    return std::nullopt;
}

// Nothing when the class cannot be made again elsewhere: its procedure is no export.
std::optional<SharedClass> Describe(const WindowClass& windowClass) {
    const std::optional<WORD> ordinal = OrdinalOf(*windowClass.module, windowClass.procedure);
    if (!ordinal) return std::nullopt;
    SharedClass shared{windowClass.name,
                       windowClass.style,
                       *ordinal,
                       IconName(windowClass.icon),
                       CursorName(windowClass.cursor),
                       SharedClass::Brush::None,
                       0};
    if (const std::optional<int> stock = StockNumberOf(windowClass.background)) {
        shared.brush = SharedClass::Brush::Stock;
        shared.brush_value = static_cast<std::uint32_t>(*stock);
    } else if (const gdi::Brush* brush = gdi::FindBrush(windowClass.background); brush != nullptr && !brush->hollow) {
        // The GDI keeps 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        const std::uint32_t rgb = brush->colour;
        shared.brush = SharedClass::Brush::Colour;
        shared.brush_value = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    }
    return shared;
}

HBRUSH BrushFor(const SharedClass& shared, Joined& joined) {
    switch (shared.brush) {
        case SharedClass::Brush::Stock: {
            const auto object = static_cast<HBRUSH>(GetStockObject(static_cast<int>(shared.brush_value)));
            return gdi::FindBrush(object) != nullptr ? object : HBRUSH{0};
        }
        case SharedClass::Brush::Colour: {
            const HBRUSH brush = CreateSolidBrush(shared.brush_value);
            if (brush != 0) joined.brushes.push_back(brush);
            return brush;
        }
        case SharedClass::Brush::None: break;
    }
    return 0;
}

HCURSOR CursorFor(HINSTANCE instance, const std::string& name) {
    if (name.empty()) return 0;
    return name == "arrow" ? LoadCursor(0, IDC_ARROW) : LoadCursor(instance, name.c_str());
}

bool Register(HINSTANCE instance, const SharedClass& shared, Joined& joined) {
    const WNDPROC procedure = ExportedProcedure(*ModuleOf(instance), shared.procedure_ordinal);
    if (procedure == nullptr) return false;
    WNDCLASS windowClass{};
    windowClass.style = shared.style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = shared.icon.empty() ? HICON{0} : LoadIcon(instance, shared.icon.c_str());
    windowClass.hCursor = CursorFor(instance, shared.cursor);
    windowClass.hbrBackground = BrushFor(shared, joined);
    windowClass.lpszClassName = shared.name.c_str();
    return RegisterClass(&windowClass) != 0;
}

void DeleteBrushes(Joined& joined) {
    for (HBRUSH brush : joined.brushes) DeleteObject(brush);
    joined.brushes.clear();
}

}  // namespace

std::optional<std::vector<SharedClass>> UsableClasses(const ModuleRecord& module,
                                                      const kernel::InstanceRecord& record) {
    std::vector<SharedClass> classes;
    std::set<WORD> procedures;
    for (const std::vector<std::string>& fields : record.classes) {
        std::optional<SharedClass> shared = ParseClassFields(fields);
        if (!shared || ExportedProcedure(module, shared->procedure_ordinal) == nullptr) return std::nullopt;
        procedures.insert(shared->procedure_ordinal);
        classes.push_back(std::move(*shared));
    }
    // The module's classes are those of its exported procedures: a list without one is cut short.
    for (const ExportRecord& entry : module.exports) {
        if (!procedures.contains(entry.ordinal)) return std::nullopt;
    }
    return classes;
}

HINSTANCE JoinEarlierInstances(HINSTANCE instance) {
    const ModuleRecord* module = ModuleOf(instance);
    const std::string display = backend::ActiveBackend().DisplayName();
    if (module == nullptr || module->name == nullptr || display.empty()) return 0;
    const auto usable = [module](const kernel::InstanceRecord& record) {
        return UsableClasses(*module, record).has_value();
    };
    const std::optional<kernel::InstanceRecord> earlier = kernel::JoinRegistry(module->name, display, usable);
    if (!earlier) return 0;
    Joined& joined = TheJoined();
    const std::optional<std::vector<SharedClass>> classes = UsableClasses(*module, *earlier);
    if (!classes) return 0;
    for (const SharedClass& shared : *classes) {
        if (Register(instance, shared, joined)) continue;
        // Without all of them the program registers its own, as the first instance does.
        RemoveClassesOf(instance);
        DeleteBrushes(joined);
        return 0;
    }
    joined.previous = core::ObjectHandles().Allocate();
    return joined.previous;
}

void ShareClassesOf(HINSTANCE instance) {
    if (!kernel::InRegistry()) return;
    std::vector<std::vector<std::string>> classes;
    for (const WindowClass* windowClass : ClassesOf(instance)) {
        if (std::optional<SharedClass> shared = Describe(*windowClass)) classes.push_back(ClassFields(*shared));
    }
    kernel::ShareInRegistry(classes);
}

void LeaveInstances() {
    Joined& joined = TheJoined();
    kernel::LeaveRegistry();
    DeleteBrushes(joined);
    if (joined.previous != 0) core::ObjectHandles().Release(joined.previous);
    joined.previous = 0;
}

}  // namespace platform::user
