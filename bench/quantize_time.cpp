// Times dibtool's colour reduction on one binary PPM file: choosing a palette, mapping to it and
// dithering to it, each repeated, and prints the medians in milliseconds with the errors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quantize.h"

namespace {

using dibtool::quantize::Pixels;

// A P6 file of maxval 255 as blue, green, red bytes; an empty image when it is not one.
Pixels ReadPpm(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates maxval from the samples. Extraction stops in front of
    // it, so without this skip every sample would land one byte late.
    in.get();
    // A file that could not be opened ends here too, since the extractions above then fail.
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return {};
    // Widening to size_t before multiplying keeps large images out of int overflow: 40000 x 20000
    // x 3 is 2.4 billion.
    Pixels image{width, height,
                 std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    in.read(reinterpret_cast<char*>(image.bgr.data()), static_cast<std::streamsize>(image.bgr.size()));
    if (in.gcount() != static_cast<std::streamsize>(image.bgr.size())) return {};
    // PPM stores red first, so the outer bytes of each triple trade places: 10 20 30 becomes 30 20
    // 10.
    for (std::size_t i = 0; i < image.bgr.size(); i += 3) std::swap(image.bgr[i], image.bgr[i + 2]);
    return image;
}

// Sorts the durations and takes the middle one, so a single slow run does not shift the result:
// with 5 runs, index 2. `runs` must be at least 1, or the index has no element to name.
template <typename Work>
double MedianMilliseconds(int runs, Work work) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quantize_time IN.ppm COLOURS\n");
        return 2;
    }
    const Pixels image = ReadPpm(argv[1]);
    if (image.bgr.empty()) {
        std::fprintf(stderr, "quantize_time: %s is not a binary PPM of 8-bit channels\n", argv[1]);
        return 1;
    }
    const auto colours = static_cast<std::size_t>(std::stoul(argv[2]));
    constexpr int kRuns = 5;
    std::vector<dibtool::quantize::Colour> palette;
    std::vector<std::uint8_t> mapped, dithered;
    // Capturing by reference keeps the last run's palette, which the mapping and dithering below
    // need.
    const double choose =
        MedianMilliseconds(kRuns, [&] { palette = dibtool::quantize::ChoosePalette(image, colours); });
    const double map = MedianMilliseconds(kRuns, [&] { mapped = dibtool::quantize::MapToPalette(image, palette); });
    const double dither =
        MedianMilliseconds(kRuns, [&] { dithered = dibtool::quantize::DitherToPalette(image, palette); });
    // The count shown is the size of the palette returned, not the number requested. The errors
    // are computed here, outside the timed work.
    std::printf(
        "%d x %d, %zu colours: palette %.1f ms, map %.1f ms, dither %.1f ms; error %.2f mapped, %.2f dithered\n",
        image.width, image.height, palette.size(), choose, map, dither,
        dibtool::quantize::MeanSquaredError(image, palette, mapped),
        dibtool::quantize::MeanSquaredError(image, palette, dithered));
    return 0;
}
