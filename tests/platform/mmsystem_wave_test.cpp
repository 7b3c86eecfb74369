// WAVE images: the formats that play, and images that must be refused without reading past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mmsystem/wave.h"
#include "support/little_endian.h"

using platform::mmsystem::ParseWave;

namespace {

using test_bytes::Put16;
using test_bytes::Put32;
using test_bytes::PutTag;

struct WaveShape {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 8;
    std::uint32_t samples = 10;
    bool listBeforeData = false;
};

// A well-formed image; tests then cut or alter it.
std::vector<std::uint8_t> MakeWave(const WaveShape& shape) {
    std::vector<std::uint8_t> body;
    PutTag(body, "WAVE");
    PutTag(body, "fmt ");
    Put32(body, 16);
    Put16(body, shape.tag);
    Put16(body, shape.channels);
    Put32(body, shape.rate);
    Put32(body, shape.rate * shape.channels * shape.bits / 8);
    Put16(body, static_cast<std::uint32_t>(shape.channels * shape.bits / 8));
    Put16(body, shape.bits);
    if (shape.listBeforeData) {
        PutTag(body, "LIST");
        Put32(body, 5);  // odd: padded with one byte
        body.insert(body.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    PutTag(body, "data");
    Put32(body, shape.samples);
    for (std::uint32_t i = 0; i < shape.samples; ++i) body.push_back(static_cast<std::uint8_t>(128 + i));
    std::vector<std::uint8_t> image;
    PutTag(image, "RIFF");
    Put32(image, static_cast<std::uint32_t>(body.size()));
    image.insert(image.end(), body.begin(), body.end());
    return image;
}

TEST(WaveParser, AcceptsPcmOfEveryPlayableShape) {
    const WaveShape cases[] = {
        {1, 1, 8000, 8, 10, false}, {1, 2, 44100, 16, 12, false}, {1, 1, 22050, 16, 9, true},  // 9 bytes: 4 frames
    };
    for (const WaveShape& shape : cases) {
        const auto image = MakeWave(shape);
        const auto wave = ParseWave(image);
        ASSERT_TRUE(wave.has_value()) << shape.channels << "x" << shape.bits;
        EXPECT_EQ(wave->format.samples_per_second, shape.rate);
        EXPECT_EQ(wave->format.channels, shape.channels);
        EXPECT_EQ(wave->format.bits_per_sample, shape.bits);
        const std::size_t frameBytes = shape.channels * shape.bits / 8u;
        EXPECT_EQ(wave->samples.size(), shape.samples / frameBytes * frameBytes) << "whole frames only";
        EXPECT_EQ(wave->samples[0], 128);
    }
}

TEST(WaveParser, RefusesWhatCannotPlay) {
    const WaveShape cases[] = {
        {3, 1, 8000, 8, 10, false},   // not PCM
        {1, 3, 8000, 8, 10, false},   // three channels
        {1, 1, 8000, 12, 10, false},  // 12 bits
        {1, 1, 0, 8, 10, false},      // no rate
    };
    for (const WaveShape& shape : cases) EXPECT_FALSE(ParseWave(MakeWave(shape)).has_value());
}

TEST(WaveParser, NeverReadsPastTheImageOrTheRiffSize) {
    const auto image = MakeWave({});
    for (std::size_t length = 0; length < image.size(); ++length) {
        // A copy of exactly `length` bytes, so that the address sanitizer sees any overrun.
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<long>(length));
        EXPECT_FALSE(ParseWave(cut).has_value()) << "cut at " << length;
    }
    auto shortRiff = image;
    shortRiff[4] = 20;  // the RIFF chunk ends inside the fmt chunk
    shortRiff[5] = shortRiff[6] = shortRiff[7] = 0;
    EXPECT_FALSE(ParseWave(shortRiff).has_value());

    auto hugeData = image;
    hugeData[40] = 0xFF;  // the data chunk claims more than there is
    hugeData[41] = 0xFF;
    EXPECT_FALSE(ParseWave(hugeData).has_value());

    for (const char* bad : {"RIFX", "RIFF"}) {
        auto changed = image;
        changed[0] = static_cast<std::uint8_t>(bad[0]);
        changed[3] = static_cast<std::uint8_t>(bad[3]);
        changed[8] = 'w';  // "wAVE"
        EXPECT_FALSE(ParseWave(changed).has_value()) << bad;
    }
}

}  // namespace
