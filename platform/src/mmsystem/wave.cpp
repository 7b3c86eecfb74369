// RIFF WAVE parsing: the "fmt " and "data" chunks of a "WAVE" form, bounded by the RIFF size.
#include "mmsystem/wave.h"

#include <cstring>

#include "core/byte_reader.h"

namespace platform::mmsystem {
namespace {

// Reads a memory image in two bounded steps: the outer reader checks the RIFF header and cuts out
// the form, then a second reader walks the form's chunks until a format and sample data are both
// found. Chunks of other kinds are stepped over, and their order does not matter. The result's
// samples are a view, so the image must outlive it.
constexpr std::uint16_t kFormatPcm = 1;

bool ReadTag(core::ByteReader& reader, char (&tag)[5]) {
    std::span<const std::uint8_t> bytes;
    if (!reader.span(4, bytes)) return false;
    std::memcpy(tag, bytes.data(), 4);
    tag[4] = '\0';
    return true;
}

bool ParseFormat(std::span<const std::uint8_t> chunk, WaveFormat& format) {
    core::ByteReader reader(chunk);
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    // The byte rate and block alignment are read only to reach the bit depth; neither is checked,
    // since WaveFormat works out its own alignment.
    if (!reader.u16le(tag) || !reader.u16le(channels) || !reader.u32le(rate) || !reader.u32le(bytesPerSecond) ||
        !reader.u16le(blockAlign) || !reader.u16le(bits)) {
        return false;
    }
    if (tag != kFormatPcm || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0) return false;
    format = WaveFormat{rate, channels, bits};
    return true;
}

}  // namespace

std::optional<WaveImage> ParseWave(std::span<const std::uint8_t> image) {
    core::ByteReader outer(image);
    char tag[5];
    std::uint32_t riffSize = 0;
    if (!ReadTag(outer, tag) || std::strcmp(tag, "RIFF") != 0 || !outer.u32le(riffSize)) return std::nullopt;
    std::span<const std::uint8_t> form;
    // A RIFF size larger than the image is cut to what remains, not refused.
    if (!outer.span(riffSize < outer.remaining() ? riffSize : outer.remaining(), form)) return std::nullopt;

    core::ByteReader reader(form);
    if (!ReadTag(reader, tag) || std::strcmp(tag, "WAVE") != 0) return std::nullopt;
    std::optional<WaveFormat> format;
    std::optional<std::span<const std::uint8_t>> data;
    // With 8 bytes left, the tag and size reads below need no check of their own.
    while (reader.has(8) && !(format && data)) {
        std::uint32_t size = 0;
        std::span<const std::uint8_t> chunk;
        ReadTag(reader, tag);
        reader.u32le(size);
        if (!reader.span(size, chunk)) return std::nullopt;
        reader.skip(size & 1u);  // chunks are padded to an even length
        WaveFormat parsed;
        if (std::strcmp(tag, "fmt ") == 0) {
            if (!ParseFormat(chunk, parsed)) return std::nullopt;
            format = parsed;
        } else if (std::strcmp(tag, "data") == 0) {
            data = chunk;
        }
    }
    if (!format || !data) return std::nullopt;
    // ParseFormat admits no zero alignment, so the division is defined. A trailing part frame is
    // dropped: 7 bytes of 16-bit stereo give 7 / 4 = 1 frame, 4 bytes.
    const std::size_t frames = data->size() / format->BlockAlign();
    return WaveImage{*format, data->first(frames * format->BlockAlign())};
}

}  // namespace platform::mmsystem
