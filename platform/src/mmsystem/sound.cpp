// sndPlaySound: where a WAVE image's bytes end, and what each flag asks of the mixer.
#include <span>

#include "core/calls.h"
#include "core/waiting_hooks.h"
#include "kernel/memory.h"
#include "mmsystem/player.h"
#include "mmsystem/wave.h"
#include "platform/mmsystem.h"

using platform::core::Call;

namespace platform::mmsystem {
namespace {

constexpr std::size_t kRiffHeaderBytes = 8;  // "RIFF" and the size of what follows

// The bytes the image may occupy: up to its resource's end when it lies in a loaded resource, else
// as many as its RIFF header says, which is all there is to go by.
std::span<const std::uint8_t> ImageBytes(const void* image) {
    const std::span<const BYTE> resource = kernel::ResourceBytesAt(image);
    if (!resource.empty()) return resource;
    const std::span<const std::uint8_t> header(static_cast<const std::uint8_t*>(image), kRiffHeaderBytes);
    if (header[0] != 'R' || header[1] != 'I' || header[2] != 'F' || header[3] != 'F') return header.first(4);
    std::uint32_t size = 0;
    for (std::size_t i = kRiffHeaderBytes; i-- > 4;) size = (size << 8) | header[i];
    return std::span(header.data(), kRiffHeaderBytes + size);
}

}  // namespace
}  // namespace platform::mmsystem

BOOL WINAPI sndPlaySound(LPCSTR sound, UINT flags) {
    if (!platform::core::EnterCall(Call::sndPlaySound, sound, flags)) return FALSE;
    platform::mmsystem::Player& player = platform::mmsystem::Player::Instance();
    if (sound == nullptr) {
        player.Stop();
        return TRUE;
    }
    if ((flags & SND_NOSTOP) != 0 && player.SoundPlaying()) return FALSE;
    // A pointer without a selector carries a number, not an address.
    if ((flags & SND_MEMORY) == 0 || SELECTOROF(sound) == 0) return FALSE;
    const auto wave = platform::mmsystem::ParseWave(platform::mmsystem::ImageBytes(sound));
    if (!wave) return FALSE;
    const bool async = (flags & SND_ASYNC) != 0;
    if (!async) platform::core::PresentBeforeWaiting();
    if (!player.Play(*wave, async && (flags & SND_LOOP) != 0)) return FALSE;
    if (!async) player.WaitForSound();
    return TRUE;
}
