// The bounded byte reader's two rules: a read that would pass the end fails and leaves the reader
// where it was; a field read at an offset has its bytes past the end as 0, however far past.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/byte_reader.h"

namespace {

using platform::core::ByteReader;

const std::vector<std::uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

TEST(ByteReader, AReadPastTheEndFailsAndLeavesThePosition) {
    ByteReader reader(kBytes);
    std::uint32_t value = 0;
    ASSERT_TRUE(reader.u32le(value));
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_FALSE(reader.u32le(value));
    std::uint8_t copied[4] = {};
    EXPECT_FALSE(reader.copy(copied, 3));
    EXPECT_EQ(reader.position(), 4u);
    ASSERT_TRUE(reader.copy(copied, 2));
    EXPECT_EQ(copied[1], 0x06);
    EXPECT_EQ(reader.remaining(), 0u);

    EXPECT_FALSE(reader.seek(kBytes.size() + 1));
    EXPECT_EQ(reader.position(), kBytes.size());
    ASSERT_TRUE(reader.seek(1));
    std::uint16_t half = 0;
    ASSERT_TRUE(reader.u16le(half));
    EXPECT_EQ(half, 0x0302);
}

TEST(ByteReader, FieldsAtAnOffsetReadBytesPastTheEndAsZero) {
    constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
    const struct {
        std::size_t at;
        std::uint32_t expected;
    } cases[] = {{0, 0x04030201u}, {2, 0x06050403u}, {3, 0x00060504u}, {5, 0x00000006u},
                 {6, 0},           {1000, 0},        {kFar - 1, 0},    {kFar, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(platform::core::Le32OrZero(kBytes, c.at), c.expected);
        EXPECT_EQ(platform::core::Le16OrZero(kBytes, c.at), c.expected & 0xFFFF);
    }
}

}  // namespace
