// Fuzz target: an input as an .ico file, split into its images, and the icon group built over them.
#include <cstdlib>

#include "fuzz_target.h"
#include "icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<rc::IconImage> images;
    if (!rc::ReadIconFile({data, size}, images).empty()) return 0;
    // The group holds its 6-byte header and one 14-byte entry per image.
    if (rc::BuildIconGroup(images, 1).size() != 6 + 14 * images.size()) std::abort();
    return 0;
}
