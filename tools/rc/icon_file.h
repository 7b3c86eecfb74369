// Reading .ico files and building the icon group resource that lists their images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rc {

struct IconImage {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t colour_count = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::vector<std::uint8_t> bytes;
};

// Splits an .ico file into its images. Returns an empty string on success, or what is wrong with
// the file (a directory that does not fit, an image outside the file, ...).
std::string ReadIconFile(std::span<const std::uint8_t> file, std::vector<IconImage>& images);

// The RT_GROUP_ICON bytes for `images`, whose resources have ids first_id, first_id + 1, ...
std::vector<std::uint8_t> BuildIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId);

}  // namespace rc
