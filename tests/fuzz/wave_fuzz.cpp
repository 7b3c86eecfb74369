// Fuzz target: the RIFF WAVE parser of sndPlaySound; what it accepts has a playable format and
// whole frames of samples inside the image.
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "mmsystem/wave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<platform::mmsystem::WaveImage> wave = platform::mmsystem::ParseWave({data, size});
    if (!wave) return 0;
    const platform::mmsystem::WaveFormat& format = wave->format;
    const bool playable = (format.channels == 1 || format.channels == 2) &&
                          (format.bits_per_sample == 8 || format.bits_per_sample == 16) &&
                          format.samples_per_second > 0;
    const std::uint8_t* samples = wave->samples.data();
    const std::size_t count = wave->samples.size();
    const bool inside =
        count == 0 || (samples >= data && count <= size && static_cast<std::size_t>(samples - data) <= size - count);
    if (!playable || !inside || count % format.BlockAlign() != 0) std::abort();
    return 0;
}
