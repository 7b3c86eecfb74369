// dibtool's memory: standard input from a pipe read no further than the headers and bits need,
// bounded however long the stream goes on, a stream that is no BMP refused at once; and its own
// buffers counted under the platform's ceiling on global memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dibtool_support.h"
#include "support/test_files.h"

extern char** environ;

namespace {

using dibtool_test::MakeBmp;
using dibtool_test::MakePicture;
using dibtool_test::RunDibtool;
using Bytes = std::vector<std::uint8_t>;

// Far above what dibtool needs for a small image (about 15 MB), far below a stream read whole.
constexpr long kPeakBoundKilobytes = 64 * 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kTwoGiB = 2048 * kMiB;

// The bytes a stream holds: `prefix`, then `tail` bytes of what `filler` writes a MiB at a time.
struct Stream {
    Bytes prefix;
    std::size_t tail = 0;
    std::function<void(Bytes&)> filler = [](Bytes& chunk) { chunk.assign(kMiB, 0); };
};

struct PipedRun {
    int exit_code = -1;
    long peak_kilobytes = 0;
    std::size_t written = 0;  // bytes the child took before it ended or closed its input
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(int descriptor, const Bytes& bytes, std::size_t count, std::size_t& written, bool& open) {
    for (std::size_t at = 0; open && at < count;) {
        const ssize_t got = write(descriptor, bytes.data() + at, count - at);
        if (got < 0 && errno == EINTR) continue;
        open = got > 0;  // EPIPE once the child has gone
        if (open) {
            at += static_cast<std::size_t>(got);
            written += static_cast<std::size_t>(got);
        }
    }
}

// Runs dibtool with the stream on a pipe as its standard input, written until the child ends
// or the stream does, and takes the child's peak resident size from wait4.
PipedRun RunOnPipe(const std::vector<std::string>& arguments, const Stream& stream) {
    test_files::ScratchDir scratch;
    const std::string outPath = scratch.Path("out").string();
    const std::string errPath = scratch.Path("err").string();
    std::vector<std::string> command{DIBTOOL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(pipeEnds[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(pipeEnds[0]);
    PipedRun run;
    const auto oldPipeHandler = signal(SIGPIPE, SIG_IGN);
    bool open = true;
    WriteAll(pipeEnds[1], stream.prefix, stream.prefix.size(), run.written, open);
    Bytes chunk;
    for (std::size_t left = stream.tail; open && left > 0;) {
        if (chunk.empty()) stream.filler(chunk);
        const std::size_t count = std::min(left, chunk.size());
        WriteAll(pipeEnds[1], chunk, count, run.written, open);
        left -= count;
    }
    close(pipeEnds[1]);
    signal(SIGPIPE, oldPipeHandler);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.peak_kilobytes = usage.ru_maxrss;
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}

// Noise that no format's signature or header survives (xorshift, the same on every run).
void FillWithNoise(Bytes& chunk) {
    chunk.resize(kMiB);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& byte : chunk) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
}

const std::vector<std::uint32_t> kTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

class DibtoolStreams : public ::testing::Test {
protected:
    void SetUp() override {
        bmp_ = MakeBmp(MakePicture(33, 20, kTable), 8, kTable);
        test_files::WriteBytes(Path("small.bmp"), bmp_);
        ASSERT_EQ(RunDibtool({"convert", Path("small.bmp"), Path("small.png")}).exit_code, 0);
        ASSERT_EQ(RunDibtool({"convert", Path("small.bmp"), Path("small.ppm")}).exit_code, 0);
        png_ = test_files::ReadBytes(Path("small.png"));
        const Bytes ppm = test_files::ReadBytes(Path("small.ppm"));
        ppm_.assign(ppm.begin(), ppm.end());
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name).string(); }

    Bytes bmp_;
    Bytes png_;
    std::string ppm_;

private:
    test_files::ScratchDir scratch_;
};

// 2 GB of noise, and endless zeros: neither starts like a BMP or PNG file, so each is refused
// after its first bytes (the child takes no more than the pipe holds), in bounded memory.
TEST_F(DibtoolStreams, AStreamWithNoHeaderIsRefusedAfterItsFirstBytes) {
    const Stream noise{{}, kTwoGiB, FillWithNoise};
    const Stream zeros{{}, kTwoGiB};
    for (const Stream* stream : {&noise, &zeros}) {
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"info", "-"}, {"convert", "-", "-", "--to", "ppm"}, {"palette", "-"}}) {
            SCOPED_TRACE(command[0] + (stream == &noise ? " on noise" : " on zeros"));
            const PipedRun run = RunOnPipe(command, *stream);
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.err.find("dibtool: standard input: is in an unknown format"), std::string::npos) << run.err;
            EXPECT_LT(run.written, 4 * kMiB);
            EXPECT_LT(run.peak_kilobytes, kPeakBoundKilobytes);
            EXPECT_TRUE(run.out.empty());
        }
    }
}

// A header that promises a small image, followed by 2 GB more: info reads the headers and stops;
// convert reads the bits and at most 1 MiB behind them, and refuses a stream that goes on.
TEST_F(DibtoolStreams, AStreamThatGoesOnPastItsImageIsReadNoFurther) {
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "noise behind the image" : "zeros behind the image");
        Stream bmp{bmp_, kTwoGiB};
        if (noise) bmp.filler = FillWithNoise;
        const PipedRun info = RunOnPipe({"info", "-"}, bmp);
        EXPECT_EQ(info.exit_code, 0) << info.err;
        EXPECT_NE(info.out.find("  width:        33\n"), std::string::npos) << info.out;
        EXPECT_LT(info.written, 4 * kMiB);
        EXPECT_LT(info.peak_kilobytes, kPeakBoundKilobytes);

        for (const std::string& output : {std::string("bmp"), std::string("png")}) {
            const PipedRun convert = RunOnPipe({"convert", "-", "-", "--to", output}, bmp);
            EXPECT_EQ(convert.exit_code, 1) << output;
            EXPECT_NE(convert.err.find("dibtool: standard input: goes on past the " + std::to_string(bmp_.size()) +
                                       " bytes its headers describe"),
                      std::string::npos)
                << convert.err;
            EXPECT_LT(convert.written, 4 * kMiB);
            EXPECT_LT(convert.peak_kilobytes, kPeakBoundKilobytes);
        }

        Stream png{png_, kTwoGiB};
        if (noise) png.filler = FillWithNoise;
        const PipedRun convert = RunOnPipe({"convert", "-", "-", "--to", "ppm"}, png);
        EXPECT_EQ(convert.exit_code, 1);
        EXPECT_NE(convert.err.find("dibtool: standard input: goes on past the "), std::string::npos) << convert.err;
        EXPECT_LT(convert.written, 24 * kMiB);
        EXPECT_LT(convert.peak_kilobytes, kPeakBoundKilobytes);
    }
}

// What may follow an image on a stream: up to 1 MiB is taken and dropped (a profile, padding),
// one byte more is refused; a stream cut short inside the bits is an error unless --lenient.
TEST_F(DibtoolStreams, AStreamMayEndUpToAMebibyteBehindItsBits) {
    struct Case {
        const char* name;
        std::size_t keep;  // bytes of the file sent (0: all)
        std::size_t tail;  // bytes behind them
        std::vector<std::string> options;
        int exit_code;
        const char* message;  // on standard error, "" for none
    };
    const std::size_t bits = 36 * 20;
    const Case cases[] = {
        {"the file alone", 0, 0, {}, 0, ""},
        {"1 MiB behind it", 0, kMiB, {}, 0, ""},
        {"1 MiB and a byte behind it", 0, kMiB + 1, {}, 1, "goes on past the"},
        {"half its bits", bmp_.size() - bits / 2, 0, {}, 1, "is cut short: 360 of its 720 bytes of bits are missing"},
        {"half its bits, lenient", bmp_.size() - bits / 2, 0, {"--lenient"}, 0, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes prefix(bmp_.begin(), test.keep == 0 ? bmp_.end() : bmp_.begin() + static_cast<long>(test.keep));
        std::vector<std::string> command{"convert", "-", "-", "--to", "ppm"};
        command.insert(command.end(), test.options.begin(), test.options.end());
        const PipedRun run = RunOnPipe(command, Stream{prefix, test.tail});
        EXPECT_EQ(run.exit_code, test.exit_code) << run.err;
        if (*test.message != '\0') {
            EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        }
        if (test.exit_code == 0 && test.keep == 0) {
            EXPECT_EQ(run.out, ppm_);
        }
    }
    // The same PNG on a pipe as in a file, and info of a stream cut short (it reads the headers).
    const PipedRun png = RunOnPipe({"convert", "-", "-", "--to", "ppm"}, Stream{png_, kMiB});
    EXPECT_EQ(png.exit_code, 0) << png.err;
    EXPECT_EQ(png.out, ppm_);
    const PipedRun info = RunOnPipe({"info", "-"}, Stream{Bytes(bmp_.begin(), bmp_.begin() + 100), 0});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    // A PNG cut short on a pipe is one as in a file: an error, unless --lenient.
    const Bytes halfPng(png_.begin(), png_.begin() + static_cast<long>(png_.size() / 2));
    const PipedRun cut = RunOnPipe({"convert", "-", "-", "--to", "ppm"}, Stream{halfPng, 0});
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_NE(cut.err.find("is cut short after " + std::to_string(halfPng.size()) + " bytes"), std::string::npos)
        << cut.err;
    const PipedRun lenient = RunOnPipe({"convert", "-", "-", "--to", "ppm", "--lenient"}, Stream{halfPng, 0});
    EXPECT_EQ(lenient.exit_code, 0) << lenient.err;
}

// A 4 x 1 BMP file with a 40- or 64-byte header of the bit count and compression, and the bits.
Bytes SmallBmp(std::uint32_t headerSize, std::uint16_t bitCount, std::uint32_t compression, const Bytes& table,
               const Bytes& bits) {
    Bytes file{'B', 'M'};
    const auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto offBits = static_cast<std::uint32_t>(14 + headerSize + table.size());
    put32(offBits + static_cast<std::uint32_t>(bits.size()));
    put32(0);
    put32(offBits);
    put32(headerSize);
    put32(4);
    put32(1);
    put32(1u | (std::uint32_t{bitCount} << 16));
    put32(compression);
    file.resize(14 + headerSize, 0);
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

// A file of a kind dibtool converts is read whole from a stream: as far as its headers describe,
// or, for compressed bits with no stored size, as far as their coding may take for the pixels
// (16 bytes a pixel and 4 MiB); a stream that goes on past that and 1 MiB is refused, in bounded
// memory.
TEST_F(DibtoolStreams, AConvertedKindIsReadNoFurtherThanItsBitsMayTake) {
    const Bytes twoBit = SmallBmp(40, 2, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0x50, 0, 0, 0});
    const Bytes rle24 = SmallBmp(64, 24, 4, {}, {4, 0xFF, 0xFF, 0xFF, 0, 1});
    // The last row of the PPM: white, white, black, black; and all white.
    const std::string twoBitRow = std::string(2 * 3, '\xFF') + std::string(2 * 3, '\0');
    const std::string whiteRow(4 * 3, '\xFF');
    for (const Bytes* file : {&twoBit, &rle24}) {
        SCOPED_TRACE(file == &twoBit ? "2 bits" : "RLE24 of no stored size");
        const PipedRun whole = RunOnPipe({"convert", "-", "-", "--to", "ppm"}, Stream{*file, 0});
        EXPECT_EQ(whole.exit_code, 0) << whole.err;
        ASSERT_GE(whole.out.size(), 12u);
        EXPECT_EQ(whole.out.substr(whole.out.size() - 12), file == &twoBit ? twoBitRow : whiteRow);
        const PipedRun endless = RunOnPipe({"convert", "-", "-", "--to", "ppm"}, Stream{*file, kTwoGiB});
        EXPECT_EQ(endless.exit_code, 1);
        EXPECT_NE(endless.err.find("dibtool: standard input: goes on past the "), std::string::npos) << endless.err;
        EXPECT_LT(endless.written, 24 * kMiB);
        EXPECT_LT(endless.peak_kilobytes, kPeakBoundKilobytes);
    }
}

// A colour reduction's own buffers (the 24-bit pixels and an index for each, 4 MB here) count
// under P16_GLOBAL_MEMORY beside the decoded bitmap: a ceiling that holds the bitmap but not
// them refuses the reduction and says why; without a ceiling it runs.
TEST(DibtoolMemoryCeiling, CoversTheColourReductionsBuffers) {
    test_files::ScratchDir scratch;
    const std::string input = scratch.Path("photo.bmp").string();
    const std::string output = scratch.Path("photo8.bmp").string();
    test_files::WriteBytes(input, MakeBmp(MakePicture(1000, 1000, {}), 24, {}));
    const auto limited =
        RunDibtool({"convert", input, output, "--bits", "8"}, {.environment = {"P16_GLOBAL_MEMORY=7M"}});
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_NE(limited.err.find(input + ": not enough memory to reduce its colours: its 4000000 bytes would pass the "
                                       "ceiling on global memory (P16_GLOBAL_MEMORY)"),
              std::string::npos)
        << limited.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    const auto unlimited = RunDibtool({"convert", input, output, "--bits", "8"});
    EXPECT_EQ(unlimited.exit_code, 0) << unlimited.err;
}

}  // namespace
