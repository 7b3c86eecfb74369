// The tests' dibtool: the tool's own run, linked with the platform's test support, followed by a
// count of what it left: a run that leaves a platform handle or lock behind says so and exits
// with 3, so that every path the tests take is checked for what it frees.
#include <cstddef>
#include <iostream>

#include "platform/testing.h"
#include "tool.h"

int main(int argc, char** argv) {
    const int code = dibtool::Main(argc, argv);
    std::size_t left = 0;
    for (std::size_t kind = 0; kind < platform::testing::kHandleKindCount; ++kind) {
        left += platform::testing::LiveHandles(static_cast<platform::testing::HandleKind>(kind));
        left += platform::testing::HeldLocks(static_cast<platform::testing::HandleKind>(kind));
    }
    if (left == 0) return code;
    std::cerr << "dibtool: " << left << " platform handles or locks left behind\n";
    return 3;
}
