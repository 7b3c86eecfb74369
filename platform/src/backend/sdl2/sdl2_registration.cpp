// Enters the SDL2 backend in the platform's driver table as soon as its library is loaded.
#include "backend/backend.h"
#include "backend/sdl2/sdl2_driver.h"

namespace {

const bool kRegistered = [] {
    platform::backend::RegisterDriver(platform::backend::sdl2::kDriver);
    return true;
}();

}  // namespace
