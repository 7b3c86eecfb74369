// Helpers of the dibtool tests: running the built tool, reading pixels back (PPM, PNG, Pillow)
// and making small BMP files of our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace dibtool_test {

struct RunResult {
    int exit_code = -1;  // -1 when the tool did not exit normally
    int signal = 0;      // the signal that ended it, or 0
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::uint8_t> input = {};       // standard input (from a file)
    std::size_t file_size_limit = 0;            // RLIMIT_FSIZE when not 0: writes past it fail with EFBIG
    std::string directory = {};                 // the working directory when not empty
    std::vector<int> ignored = {};              // signals it starts with ignored, as nohup starts a command
    std::vector<std::string> environment = {};  // NAME=value, in place of the runner's own NAME
};

// Runs the built dibtool with these arguments, standard input empty unless `options` give one.
// It starts with SIGINT, SIGTERM and SIGHUP at their default actions (unless `options` ignore
// them) and no signal blocked, whatever the test runner ignores or blocks.
RunResult RunDibtool(const std::vector<std::string>& arguments, const RunOptions& options = {});

// dibtool started as RunDibtool starts it, for a test that acts on it while it runs.
class BackgroundRun {
public:
    BackgroundRun(const std::vector<std::string>& arguments, const RunOptions& options = {});
    // Kills and waits for a run not waited for.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    int Pid() const { return pid_; }
    // Whether it has not ended yet (an ended run is left for Wait to collect).
    bool Running() const;
    // Waits for the end of the run.
    RunResult Wait();

private:
    test_files::ScratchDir streams_;  // standard input, output and error
    int pid_ = -1;
};

// Pixels as red, green, blue bytes, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    bool operator==(const Image&) const = default;
};

// Reads a binary PPM (P6, maxval 255) or PAM (P7, DEPTH 3); nothing for anything else.
std::optional<Image> ReadPixelFile(const std::filesystem::path& path);
// Reads a PNG with libpng; nothing when it cannot.
std::optional<Image> ReadPng(const std::filesystem::path& path);

// Pixels as red, green, blue, alpha bytes, top row first.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const RgbaImage&) const = default;
};
// Reads a PNG with libpng, alpha 255 where it has none; nothing when it cannot.
std::optional<RgbaImage> ReadPngRgba(const std::filesystem::path& path);
// Decodes a BMP file with Pillow through /usr/bin/python3; nothing when Pillow is not there.
// `failed` is set when Pillow is there but could not decode the file.
std::optional<Image> DecodeWithPillow(const std::filesystem::path& bmp, bool* failed = nullptr);

// The number of pixels that differ; the size must match (else the pixel count of `a` plus 1).
std::size_t DifferingPixels(const Image& a, const Image& b);

// A bottom-up BI_RGB BMP file of 1, 4, 8 or 24 bits whose pixels are `image`'s, mapped to the
// nearest entry of `table` (RGB triples) below 24 bits.
std::vector<std::uint8_t> MakeBmp(const Image& image, int bitCount, const std::vector<std::uint32_t>& table);

// A deterministic picture of flat areas, a gradient and noise, in at most `colours` colours
// drawn from `table` (all colours when the table is empty).
Image MakePicture(int width, int height, const std::vector<std::uint32_t>& table);

}  // namespace dibtool_test
