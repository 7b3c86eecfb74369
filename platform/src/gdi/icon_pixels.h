// Decoding an icon resource's image into the ARGB pixels that host windows take as their icon.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "backend/backend.h"

namespace platform::gdi {

// The image of an icon resource (a DIB of twice the icon's height: colours, then the AND mask);
// null when the bytes are not such an image.
std::shared_ptr<const backend::IconPixels> DecodeIcon(std::span<const std::uint8_t> image);

}  // namespace platform::gdi
