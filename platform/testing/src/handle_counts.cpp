// The counters of live handles and held locks per kind, read from the core's tables.
#include "core/handles.h"
#include "platform/testing.h"

namespace platform::testing {

std::size_t LiveHandles(HandleKind kind) {
    const core::CountedTable* table = core::CountedTableOf(kind);
    return table == nullptr ? 0 : table->Count();
}

std::size_t HeldLocks(HandleKind kind) {
    const core::CountedTable* table = core::CountedTableOf(kind);
    return table == nullptr ? 0 : table->Locks();
}

}  // namespace platform::testing
