// The SDL2 backend's driver record: windows, audio and input on a real display.
#pragma once

#include "backend/backend.h"

namespace platform::backend::sdl2 {

extern const Driver kDriver;

}  // namespace platform::backend::sdl2
