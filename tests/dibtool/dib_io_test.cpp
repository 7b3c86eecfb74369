// dibtool's reading of BMP files into packed DIBs, run in this process: each platform call the
// reading makes fails in turn, at each place it makes it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dib_io.h"
#include "platform/testing.h"
#include "support/dib_rows.h"
#include "support/little_endian.h"
#include "support/platform_fixture.h"
#include "support/test_files.h"
#include "tool_error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::testing::Call;
using test_bytes::Put16;
using test_bytes::Put32;

// A bottom-up BI_RGB BMP file of `width` x `height` pixels at `bitCount` bits, with `colours`
// grey entries in its table and bits that count up byte by byte.
Bytes SmallBmp(std::uint32_t width, std::uint32_t height, std::uint16_t bitCount, std::uint32_t colours) {
    const auto bits = static_cast<std::uint32_t>(test_rows::DibRowLength(width, bitCount) * height);
    const std::uint32_t offBits = 14 + 40 + 4 * colours;
    Bytes file{'B', 'M'};
    Put32(file, offBits + bits);
    Put32(file, 0);
    Put32(file, offBits);
    for (const std::uint32_t field : {40u, width, height}) Put32(file, field);
    Put16(file, 1);
    Put16(file, bitCount);
    for (const std::uint32_t field : {0u, bits, 2835u, 2835u, colours, 0u}) Put32(file, field);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        file.insert(file.end(), {level, level, level, 0});
    }
    for (std::uint32_t i = 0; i < bits; ++i) file.push_back(static_cast<std::uint8_t>(i * 7));
    return file;
}

// What reading a file gave: the block's bytes, or the error's message.
struct Read {
    Bytes block;
    std::string error;
};

// Reads the file with LoadDib; `read` runs as soon as it returns or throws, before the block is
// looked at (a test clears its injected faults there).
Read ReadFile(const std::string& path, void (*read)()) {
    Read result;
    try {
        const dibtool::OwnedDib dib = dibtool::LoadDib(path);
        read();
        const auto* block = static_cast<const std::uint8_t*>(GlobalLock(dib.Handle()));
        if (block == nullptr) {
            result.error = "(the test could not lock the DIB)";
            return result;
        }
        result.block.assign(block, block + GlobalSize(dib.Handle()));
        GlobalUnlock(dib.Handle());
    } catch (const dibtool::ToolError& error) {
        read();
        result.error = error.what();
    }
    return result;
}

class DibIoTest : public PlatformTest {};

// A failing call is refused with a message naming the file, or has no effect on the DIB: never a
// block that holds something else (bits over the header where the header block's size was not
// given, say). The fixture checks that nothing is left behind.
TEST_F(DibIoTest, EachFailingCallGivesAMessageOrTheSameDib) {
    const std::array kCalls = {
#define PLATFORM_CALL(name) Call::name,
#include "core/calls.def"
#undef PLATFORM_CALL
    };
    const std::pair<const char*, Bytes> files[] = {
        {"8-bit, 4 colours", SmallBmp(5, 3, 8, 4)},
        {"24-bit", SmallBmp(7, 2, 24, 0)},
        {"1-bit, 2 colours", SmallBmp(9, 4, 1, 2)},
    };
    test_files::ScratchDir scratch;
    const std::string path = scratch.Path("in.bmp").string();
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        test_files::WriteBytes(path, file);
        platform::testing::ResetCalls();
        const Read clean = ReadFile(path, [] {});
        ASSERT_EQ(clean.error, "");
        ASSERT_EQ(clean.block, Bytes(file.begin() + 14, file.end()));
        std::vector<std::pair<Call, unsigned>> counts;
        for (const Call call : kCalls) counts.emplace_back(call, platform::testing::CallCount(call));
        for (const auto& [call, count] : counts) {
            const std::string_view callName = platform::testing::CallName(call);
            // Failing a release would leak by construction.
            if (callName == "GlobalFree" || callName == "GlobalUnlock") continue;
            for (unsigned nth = 1; nth <= count; ++nth) {
                SCOPED_TRACE(std::string(callName) + " #" + std::to_string(nth));
                platform::testing::ResetCalls();
                platform::testing::FailCall(call, nth);
                const Read faulted = ReadFile(path, [] { platform::testing::ResetCalls(); });
                if (faulted.error.empty()) {
                    EXPECT_EQ(faulted.block, clean.block);
                } else {
                    EXPECT_EQ(faulted.error.rfind(path + ": ", 0), 0u) << faulted.error;
                }
            }
        }
    }
}

}  // namespace
