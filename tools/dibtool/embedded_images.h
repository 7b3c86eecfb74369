// The JPEG and PNG images that BI_JPEG and BI_PNG bitmaps hold, decoded with libjpeg and libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "handles.h"

namespace dibtool {

// A JPEG image as a 24-bit DIB (grey ones too). Throws InputError naming `name` with libjpeg's
// reason for a damaged or cut-short image, and for CMYK images; `lenient` takes what libjpeg
// decodes of an image it only warns about (cut short: the rows it lacks grey).
OwnedDib DibFromEmbeddedJpeg(std::span<const std::uint8_t> jpeg, const std::string& name, bool lenient);

// A PNG image as a 24-bit DIB, or a 32-bit one with an alpha mask when it has alpha (an alpha
// channel or transparent entries); 16-bit samples are taken to 8 bits. Throws InputError naming
// `name` with libpng's reason for a damaged or cut-short image.
OwnedDib DibFromEmbeddedPng(std::span<const std::uint8_t> png, const std::string& name);

}  // namespace dibtool
