// Backends in libraries of their own: the SDL2 backend's library loads from the core's directory and
// enters its driver ahead of the built-in one; nothing but a known name is ever loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend.h"

using platform::backend::Drivers;
using platform::backend::LoadDriverLibrary;

namespace {

std::vector<std::string> DriverNames() {
    std::vector<std::string> names;
    for (const platform::backend::Driver* driver : Drivers()) names.emplace_back(driver->name);
    return names;
}

TEST(BackendLoading, OnlyKnownNamesLoadAndTheSdl2DriverGoesFirstOnce) {
    // This test program links the core alone: no backend library has entered a driver yet.
    ASSERT_EQ(DriverNames(), std::vector<std::string>{"headless"});
    for (const char* name : {"", "headless", "x11", "SDL2", "sdl2/../sdl2", "liborx_platform_sdl2.so.1",
                             "/usr/lib/liborx_platform_sdl2.so.1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LoadDriverLibrary(name));
    }
    EXPECT_EQ(DriverNames(), std::vector<std::string>{"headless"});

    ASSERT_TRUE(LoadDriverLibrary("sdl2"));
    EXPECT_TRUE(LoadDriverLibrary("sdl2"));  // loaded already: the driver is not entered twice
    EXPECT_EQ(DriverNames(), (std::vector<std::string>{"sdl2", "headless"}));
}

}  // namespace
