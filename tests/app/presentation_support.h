// Running the whole presentation in a test: the program's state reset, its run, what the screen
// showed when the sound started, and the objects that the program keeps on purpose given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orx_5721.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "presentation_state.h"
#include "support/platform_fixture.h"

namespace presentation_test {

// The screen's pixels at one moment, as 0x00RRGGBB rows.
struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

inline ScreenShot TakeScreenShot() {
    ScreenShot shot;
    shot.width = GetSystemMetrics(SM_CXSCREEN);
    shot.height = GetSystemMetrics(SM_CYSCREEN);
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) shot.pixels.push_back(platform::testing::ScreenPixel(x, y).value());
    }
    return shot;
}

// The bytes of one of the program's resources, found by integer type and name.
inline std::span<const BYTE> ProgramResource(WORD type, WORD name) {
    for (const platform::ResourceRecord& record : ProgramModule().resources) {
        if (record.type_name == nullptr && record.type_id == type && record.name == nullptr && record.name_id == name) {
            return record.bytes;
        }
    }
    return {};
}

class PresentationTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        platform::testing::ClearSettingOverrides();
        platform::testing::ClearPlayedAudio();
        ResetPresentationState();
    }
    void TearDown() override {
        platform::testing::WaitUntilAudioIdle();  // a beep may still play
        platform::testing::ClearSettingOverrides();
        PlatformTest::TearDown();
    }

    // One run of the program, with `during` run when the sound has started (before the window
    // system's own work of that moment). The picture's DIB, which the program keeps to the end of
    // its task, goes with the instance; should the bitmap or the brush outlive it, they are
    // deleted afterwards.
    int Run(std::function<void()> during = nullptr) {
        sound_started_ = false;
        platform::testing::AtNextWaitPump([this, during] {
            sound_started_ = true;
            at_sound_start_ = TakeScreenShot();
            if (during) during();
        });
        const int exitCode = platform::RunProgram(0, nullptr);
        platform::testing::AtNextWaitPump(nullptr);
        dib_freed_with_instance_ = hDibPicture != 0 && GlobalSize(hDibPicture) == 0;
        kept_bitmap_ = hbmPicture != 0 && GetObject(hbmPicture, 0, nullptr) != 0;
        kept_brush_ = hbrPicture != 0 && GetObject(hbrPicture, 0, nullptr) != 0;
        if (kept_bitmap_) DeleteObject(hbmPicture);
        if (kept_brush_) DeleteObject(hbrPicture);
        return exitCode;
    }

    bool sound_started_ = false;
    ScreenShot at_sound_start_;
    bool dib_freed_with_instance_ = false;
    bool kept_bitmap_ = false;
    bool kept_brush_ = false;
};

}  // namespace presentation_test
