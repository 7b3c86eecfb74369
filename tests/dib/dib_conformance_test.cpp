// The BMP suite's pixels: every in-scope file, read with DibFromFile and converted with
// DibToBitmap, gives exactly the pixels of its reference rendering.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "support/bmpsuite_fixture.h"

namespace {

class DibConformanceTest : public BmpSuiteTest {};

// A reference rendering as 0xRRGGBB values, top row first; alpha is ignored.
struct Rendering {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

std::optional<Rendering> ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    Rendering rendering{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rendering.pixels.push_back((std::uint32_t{rgba[i]} << 16) | (std::uint32_t{rgba[i + 1]} << 8) | rgba[i + 2]);
    }
    return rendering;
}

struct SuiteFile {
    std::string name;       // e.g. "g/pal8.bmp"
    std::string reference;  // e.g. "pal8.png"
};

// Which of several accepted renderings ours is: undefined run-length pixels take colour-table
// entry 0 ("-0"), and the non-square file is compared as its pixel grid ("-e").
std::string ChosenReference(const std::string& references) {
    std::vector<std::string> names;
    std::stringstream list(references);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    for (const std::string& name : names) {
        if (name.ends_with("-0.png") || name.ends_with("-e.png")) return name;
    }
    return names.front();
}

// The in-scope rows of the suite's index: column 0 the file, 15 its references, 16 its scope.
std::vector<SuiteFile> InScopeFiles(const std::filesystem::path& suite) {
    std::ifstream index(suite / "index.tsv");
    std::vector<SuiteFile> files;
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line)) {
        std::vector<std::string> columns;
        std::stringstream row(line);
        for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
        if (columns.size() <= 16 || columns[16] != "in-scope") continue;
        if (!columns[0].starts_with("g/") && !columns[0].starts_with("q/")) continue;
        // Its reference applies the embedded colour profile, which a plain decoder does not.
        if (columns[0] == "q/rgb24prof2.bmp") continue;
        files.push_back({columns[0], ChosenReference(columns[15])});
    }
    return files;
}

// How many pixels of the bitmap differ from the rendering (all of them when the sizes differ).
std::size_t DifferingPixels(HBITMAP bitmap, const Rendering& rendering) {
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    if (info.bmWidth != rendering.width || info.bmHeight != rendering.height) return rendering.pixels.size();
    std::size_t differing = 0;
    for (int y = 0; y < rendering.height; ++y) {
        for (int x = 0; x < rendering.width; ++x) {
            const std::uint32_t expected = rendering.pixels[static_cast<std::size_t>(y * rendering.width + x)];
            if (platform::testing::BitmapPixel(bitmap, x, y) != expected) ++differing;
        }
    }
    return differing;
}

TEST_F(DibConformanceTest, InScopeFilesConvertToTheirReferencePixels) {
    const std::vector<SuiteFile> files = InScopeFiles(suite_);
    EXPECT_EQ(files.size(), 35u) << "19 in g/ and 16 in q/";
    for (const SuiteFile& file : files) {
        SCOPED_TRACE(file.name + " against " + file.reference);
        const std::optional<Rendering> reference = ReadPng(suite_ / "html" / file.reference);
        ASSERT_TRUE(reference.has_value());
        const PackedDib dib = DibFromFile((suite_ / file.name).string().c_str());
        ASSERT_NE(dib, 0);
        const HBITMAP bitmap = DibToBitmap(dib, 0, DIB_RGB_COLORS);
        EXPECT_NE(bitmap, 0);
        if (bitmap != 0) {
            EXPECT_EQ(DifferingPixels(bitmap, *reference), 0u);
            DeleteObject(bitmap);
        }
        GlobalFree(dib);
    }
}

}  // namespace
