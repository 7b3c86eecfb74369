// DibFromFile and DibToFile on large bitmaps, side by side with a plain read and write of the
// same bytes, so that the module's overhead over raw file I/O shows as a ratio of bytes/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dib/dib.h"
#include "support/dib_rows.h"

namespace {

struct BenchFile {
    std::string path;  // the bitmap, generated at start-up
    std::string out;   // where the writers write
    std::size_t bytes = 0;
};

std::filesystem::path g_dir;
// [0]: 24 bits in the widest rows of 16-bit strides (2728 x 6150, 48 MB), [1]: 8 bits,
// [2]: 24 bits at 4096 x 4096 (as many bytes as [0], in rows of 12288 bytes).
struct Shape {
    std::uint32_t width, height;
    std::uint16_t bitCount;
};
constexpr Shape kShapes[] = {{2728, 6150, 24}, {4096, 4096, 8}, {4096, 4096, 24}};
constexpr int kShapeCount = static_cast<int>(std::size(kShapes));
BenchFile g_files[kShapeCount];

void Put32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A BMP with a fixed pseudo-random content.
std::vector<unsigned char> MakeBitmap(std::uint32_t width, std::uint32_t height, std::uint16_t bitCount) {
    const std::uint32_t colors = bitCount <= 8 ? 1u << bitCount : 0u;
    const std::uint32_t offBits = 14 + 40 + 4 * colors;
    const std::uint32_t sizeImage = static_cast<std::uint32_t>(test_rows::DibRowLength(width, bitCount)) * height;
    std::vector<unsigned char> file(offBits + sizeImage);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, static_cast<std::uint32_t>(file.size()));
    Put32(file, 10, offBits);
    Put32(file, 14, 40);
    Put32(file, 18, width);
    Put32(file, 22, height);
    file[26] = 1;
    file[28] = static_cast<unsigned char>(bitCount);
    Put32(file, 34, sizeImage);
    Put32(file, 46, colors);
    std::uint32_t state = 0x12345678u;
    for (std::size_t i = 54; i < file.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        file[i] = static_cast<unsigned char>(state >> 24);
    }
    return file;
}

void WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

// Reads a whole file into fresh memory, as any program without the module would.
std::unique_ptr<unsigned char[]> PlainRead(const std::string& path, std::size_t bytes) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t step = ::read(fd, buffer.get() + done, bytes - done);
        if (step <= 0) std::abort();
        done += static_cast<std::size_t>(step);
    }
    ::close(fd);
    return buffer;
}

void PlainWrite(const std::string& path, const unsigned char* bytes, std::size_t count) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes, count) != static_cast<ssize_t>(count)) std::abort();
    ::close(fd);
}

void BM_DibFromFile(benchmark::State& state) {
    const BenchFile& file = g_files[state.range(0)];
    for (auto _ : state) {
        const PackedDib dib = DibFromFile(file.path.c_str());
        if (dib == 0) state.SkipWithError("DibFromFile failed");
        GlobalFree(dib);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
}

void BM_PlainRead(benchmark::State& state) {
    const BenchFile& file = g_files[state.range(0)];
    for (auto _ : state) {
        auto buffer = PlainRead(file.path, file.bytes);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
}

// The plain read into zero-filled memory, as the platform's blocks always are: when the C library
// recycles a freed block instead of mapping fresh pages, the zero fill is what the module pays
// beyond the plain read.
void BM_PlainReadZeroed(benchmark::State& state) {
    const BenchFile& file = g_files[state.range(0)];
    for (auto _ : state) {
        void* buffer = std::calloc(file.bytes, 1);
        const int fd = ::open(file.path.c_str(), O_RDONLY);
        if (buffer == nullptr || ::read(fd, buffer, file.bytes) != static_cast<ssize_t>(file.bytes)) std::abort();
        ::close(fd);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
}

void BM_DibToFile(benchmark::State& state) {
    const BenchFile& file = g_files[state.range(0)];
    const PackedDib dib = DibFromFile(file.path.c_str());
    for (auto _ : state) {
        if (!DibToFile(file.out.c_str(), dib)) state.SkipWithError("DibToFile failed");
    }
    GlobalFree(dib);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
}

void BM_PlainWrite(benchmark::State& state) {
    const BenchFile& file = g_files[state.range(0)];
    const auto bytes = PlainRead(file.path, file.bytes);
    for (auto _ : state) PlainWrite(file.out, bytes.get(), file.bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
}

// The argument is the index into kShapes.
BENCHMARK(BM_DibFromFile)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadZeroed)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DibToFile)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void MakeFiles() {
    g_dir = std::filesystem::temp_directory_path() / ("dib_file_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_dir);
    for (int i = 0; i < kShapeCount; ++i) {
        const Shape& shape = kShapes[i];
        const auto bytes = MakeBitmap(shape.width, shape.height, shape.bitCount);
        g_files[i].path = (g_dir / ("in" + std::to_string(i) + ".bmp")).string();
        g_files[i].out = (g_dir / ("out" + std::to_string(i) + ".bmp")).string();
        g_files[i].bytes = bytes.size();
        WriteWhole(g_files[i].path, bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MakeFiles();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
