// Scratch directories and whole-file reads and writes for tests.
#include "support/test_files.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace test_files {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orx-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    // In one read: a byte-by-byte stream copy takes seconds for pictures of many megabytes in
    // unoptimised builds.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::filesystem::path> SharedDir() {
    const std::filesystem::path dir(ORX_SHARED_DIR);
    if (std::filesystem::is_directory(dir / "bmpsuite")) return dir;
    return std::nullopt;
}

}  // namespace test_files
