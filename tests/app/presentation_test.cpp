// The start-up presentation on the headless backend: its layouts on the screen, the road of one
// run, its failure paths, and what it does with activation and clicks while the sound plays.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "presentation_support.h"
#include "support/test_files.h"

using platform::testing::Call;
using platform::testing::CallCount;
using platform::testing::RecordedCall;
using platform::testing::RecordedCalls;
using presentation_test::PresentationTest;
using presentation_test::ProgramResource;
using presentation_test::ScreenShot;

namespace {

// Runs the whole presentation in process and compares the screen, the record of platform calls and
// the audio that was heard with expected values. A lambda given to `Run` is called while the sound
// plays, just after the screenshot `at_sound_start_` is taken; it stores what it sees in locals,
// which are checked when the run is over. The expected picture and samples come from the program's
// own resources. Tests that run the program several times set the overrides anew for each run, and
// clear call counts and played audio where their checks depend on them.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kLightBlue = 0x6CA8FF;
constexpr std::uint32_t kSoundFrames = 33208;

// The program's picture as rows of 0x00RRGGBB, top row first, read from the resource's bytes
// here rather than by the GDI under test: an 8-bit BI_RLE8 file (runs, absolute runs, the end of
// line, the end of the bitmap and deltas; what no code reaches keeps colour-table entry 0).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

std::uint32_t ReadLittle(std::span<const BYTE> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

DecodedPicture DecodePicture() {
    const std::span<const BYTE> file = ProgramResource(RT_PICTURE, IDR_PICTURE);
    const std::size_t info = sizeof(BITMAPFILEHEADER);
    DecodedPicture picture;
    picture.width = static_cast<int>(ReadLittle(file, info + 4, 4));
    picture.height = static_cast<int>(ReadLittle(file, info + 8, 4));
    EXPECT_EQ(ReadLittle(file, info + 14, 2), 8u) << "bits per pixel";
    EXPECT_EQ(ReadLittle(file, info + 16, 4), static_cast<std::uint32_t>(BI_RLE8)) << "compression";
    const std::size_t table = info + ReadLittle(file, info, 4);
    const auto colour = [&](std::size_t index) {
        return ReadLittle(file, table + 4 * index, 4) & 0xFFFFFF;  // blue, green, red, reserved
    };
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height),
                          colour(0));
    const auto put = [&](int x, int y, std::size_t index) {
        if (x < picture.width && y < picture.height) {
            const int row = picture.height - 1 - y;  // the file's rows run bottom-up
            picture.pixels[static_cast<std::size_t>(row * picture.width + x)] = colour(index);
        }
    };
    int x = 0;
    int y = 0;
    for (std::size_t at = ReadLittle(file, 10, 4); at + 1 < file.size() && y < picture.height;) {
        const BYTE count = file[at];
        const BYTE value = file[at + 1];
        at += 2;
        if (count != 0) {
            for (int i = 0; i < count; ++i) put(x++, y, value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += file[at];
            y += file[at + 1];
            at += 2;
        } else {
            for (int i = 0; i < value; ++i) put(x++, y, file[at + static_cast<std::size_t>(i)]);
            at += value + (value & 1u);
        }
    }
    return picture;
}

// The picture as the picture window draws it, stretched to width x height by the platform's
// nearest-neighbour rule: each destination pixel takes the source pixel whose cell holds the
// destination cell's upper left corner.
std::vector<std::uint32_t> StretchedPicture(int width, int height) {
    static const DecodedPicture picture = DecodePicture();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        const int row = y * picture.height / height;
        for (int x = 0; x < width; ++x) {
            pixels.push_back(picture.pixels[static_cast<std::size_t>(row * picture.width + x * picture.width / width)]);
        }
    }
    return pixels;
}

// The samples of the program's sound: the body of the WAVE image's "data" chunk.
std::vector<std::uint8_t> SoundSamples() {
    const std::span<const BYTE> wave = ProgramResource(RT_SOUND, IDR_SOUND);
    // Chunks start at byte 12, after "RIFF", the file size and "WAVE". Each has an 8-byte header,
    // a four-letter name and a size, so the loop goes on only while a whole header fits.
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, wave.data() + at + 4, 4);
        // The size is checked against the end of the image before anything is copied; a data chunk
        // that claims more bytes than there are is not returned.
        if (std::memcmp(wave.data() + at, "data", 4) == 0 && at + 8 + size <= wave.size()) {
            return {wave.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    wave.begin() + static_cast<std::ptrdiff_t>(at + 8 + size)};
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size: a chunk
        // of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Where the nth (from 0) recorded call of a function lies in the record; the record's size when
// there is no such call.
std::size_t PositionOf(Call call, std::size_t nth = 0) {
    const std::vector<RecordedCall>& record = RecordedCalls();
    for (std::size_t i = 0; i < record.size(); ++i) {
        // `nth` is counted down only on a matching call, because && skips the right side
        // otherwise. With nth = 2, two matches bring it to 0 and the third is returned.
        if (record[i].call == call && nth-- == 0) return i;
    }
    return record.size();
}

// The screen size is the input of a case and the rest is what the program must make of it. The
// position is that of the outer window, border included, and x may be negative.
struct Layout {
    int screen_width;
    int screen_height;
    int width;  // the picture window's outer size
    int height;
    int x;
    int y;
};

// Every pixel of the screen: the stretched picture in the picture window's client area, black
// everywhere else (the backdrop, and the window's one-pixel border). Returns the mismatches.
std::string CompareWithLayout(const ScreenShot& shot, const Layout& layout) {
    // The picture is stretched to the outer size although the client area is 2 pixels smaller each
    // way. A window of 156 by 432 thus shows only the first 154 columns and 430 rows.
    const std::vector<std::uint32_t> picture = StretchedPicture(layout.width, layout.height);
    std::string mismatches;
    int count = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // The client area starts one pixel inside the window: with x = 242, screen column 243
            // is picture column 0. The index below multiplies by the outer width, which is the row
            // length of the stretched picture.
            const int px = x - layout.x - 1;
            const int py = y - layout.y - 1;
            const bool inClient = px >= 0 && py >= 0 && px < layout.width - 2 && py < layout.height - 2;
            const std::uint32_t expected =
                inClient ? picture[static_cast<std::size_t>(py * layout.width + px)] : kBlack;
            // `count` rises for every mismatch but for nothing else, as && skips the increment on
            // a match; only the first five positions are listed.
            if (shot.At(x, y) != expected && count++ < 5) {
                mismatches += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
            }
        }
    }
    return count == 0 ? "" : std::to_string(count) + " pixels differ, first at " + mismatches;
}

TEST_F(PresentationTest, LayoutsOnTheScreenWhenTheSoundStarts) {
    // In these rows y is a twentieth of the screen height, cut to a whole pixel, and the height is
    // what remains between two such margins: 768 / 20 gives 38, and 768 - 2 * 38 = 692. The window
    // is centred across: (1024 - 251) / 2 gives 386.
    const Layout layouts[] = {
        {640, 480, 156, 432, 242, 24},  {800, 600, 195, 540, 302, 30},
        {1024, 768, 251, 692, 386, 38}, {400, 388, 126, 350, 137, 19},  // 350 x the aspect is just below 127
        {100, 388, 126, 350, -13, 19},  // wider than the screen: the x position truncates toward zero
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.screen_width) + "x" + std::to_string(layout.screen_height));
        platform::testing::OverrideSetting(
            "P16_SCREEN_SIZE", std::to_string(layout.screen_width) + "x" + std::to_string(layout.screen_height));
        ASSERT_EQ(Run(), 0);
        // Must hold before the screenshot is compared: `Run` does not clear `at_sound_start_`, so
        // without a new sound it would still show the previous layout.
        ASSERT_TRUE(sound_started_);
        EXPECT_EQ(cxPicture, layout.width);
        EXPECT_EQ(cyPicture, layout.height);
        EXPECT_EQ(CompareWithLayout(at_sound_start_, layout), "");
    }
}

// A ceiling that cannot hold the resources the program is loaded with, or a screen the platform
// cannot make, is refused with one line and the run is the default one: the whole picture on a
// 1024 x 768 screen for the length of the sound. A ceiling just large enough is obeyed, silently,
// whatever then fails to fit under it.
TEST_F(PresentationTest, SettingsThatCannotBeHonouredGiveTheirLineAndTheDefaultRun) {
    const std::uint64_t preloaded =
        ProgramResource(RT_PICTURE, IDR_PICTURE).size() + ProgramResource(RT_SOUND, IDR_SOUND).size();
    const std::string tooLittle =
        "is below the " + std::to_string(preloaded) +
        " bytes that orx_5721 loads as it starts (its preloaded resources); using the default\n";
    const std::uint64_t machine = platform::core::MachineMemoryBytes();
    struct Case {
        const char* variable;  // nullptr: nothing set
        std::string value;
        std::string line;  // on standard error; empty: nothing
        std::uint64_t ceiling;
    };
    const Case cases[] = {
        {nullptr, "", "", machine},
        {"P16_GLOBAL_MEMORY", "1", "platform: P16_GLOBAL_MEMORY=\"1\" " + tooLittle, machine},
        {"P16_GLOBAL_MEMORY", std::to_string(preloaded - 1),
         "platform: P16_GLOBAL_MEMORY=\"" + std::to_string(preloaded - 1) + "\" " + tooLittle, machine},
        {"P16_GLOBAL_MEMORY", std::to_string(preloaded), "", preloaded},
        {"P16_GLOBAL_MEMORY", "64K", "", 64 * 1024},
        {"P16_SCREEN_SIZE", "20000x20000",
         "platform: P16_SCREEN_SIZE=\"20000x20000\" is not a screen the platform can make (1 to 32767 pixels a side, "
         "at most 268427264 in all); using the default\n",
         machine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable == nullptr ? "nothing set" : std::string(c.variable) + "=" + c.value);
        platform::testing::ClearSettingOverrides();
        platform::testing::OverrideSetting("P16_BACKEND", "headless");  // says nothing of its own
        if (c.variable != nullptr) platform::testing::OverrideSetting(c.variable, c.value);
        platform::testing::ClearPlayedAudio();
        ::testing::internal::CaptureStderr();
        const int exitCode = Run();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(platform::core::CurrentSettings().global_memory_limit, c.ceiling);
        if (c.ceiling != machine) continue;  // a small ceiling obeyed: what fits is the program's affair
        ASSERT_TRUE(sound_started_);
        EXPECT_EQ(platform::testing::PlayedAudio().size(), 1u);
        ASSERT_EQ(at_sound_start_.width, 1024);
        ASSERT_EQ(at_sound_start_.height, 768);
        EXPECT_EQ(CompareWithLayout(at_sound_start_, {1024, 768, 251, 692, 386, 38}), "");
    }
}

// Follows one run from the first window to the end of the instance, once shown normally and once
// minimised. The order of steps is checked by comparing positions in the recorded calls.
TEST_F(PresentationTest, TheRoadOfOneRun) {
    for (const char* command : {"SW_SHOWNORMAL", "SW_SHOWMINNOACTIVE"}) {
        SCOPED_TRACE(command);
        const bool minimised = std::string(command) == "SW_SHOWMINNOACTIVE";
        platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
        platform::testing::OverrideSetting("P16_SHOW_COMMAND", command);
        platform::testing::ClearPlayedAudio();
        platform::testing::ResetCalls();
        platform::testing::StartRecording();
        // Filled while the sound plays, because the windows, the active window and the DIB can no
        // longer be asked about when `Run` returns.
        HWND backdrop = 0;
        bool iconic = false;
        bool pictureVisible = false;
        HWND active = 0;
        std::size_t icons = 0;
        bool dibDuringSound = false;
        const std::size_t blocksBefore = platform::testing::LiveHandles(platform::testing::HandleKind::GlobalBlock);
        std::size_t blocksAfterRun = 0;
        ASSERT_EQ(Run([&] {
                      // The program's state holds only the picture window's handle, so the
                      // backdrop is reached as its parent.
                      backdrop = GetParent(hwndPicture);
                      iconic = IsIconic(backdrop) != 0;
                      pictureVisible = IsWindowVisible(hwndPicture) != 0;
                      active = GetActiveWindow();
                      icons = platform::testing::LiveHandles(platform::testing::HandleKind::Icon);
                      dibDuringSound = GlobalSize(hDibPicture) != 0;
                  }),
                  0);
        blocksAfterRun = platform::testing::LiveHandles(platform::testing::HandleKind::GlobalBlock);
        // Recording ends before the checks, so the record holds the run and not the calls that the
        // checks make.
        platform::testing::StopRecording();
        ASSERT_TRUE(sound_started_);

        // The backdrop is made topmost, then shown with the program's show command; the picture
        // window is always shown with SW_SHOW.
        const RecordedCall& topmost = RecordedCalls()[PositionOf(Call::SetWindowPos)];
        EXPECT_EQ(topmost.args[0], backdrop);
        EXPECT_EQ(topmost.args[1], HWND_TOPMOST);
        EXPECT_LT(PositionOf(Call::SetWindowPos), PositionOf(Call::ShowWindow));
        const RecordedCall& first = RecordedCalls()[PositionOf(Call::ShowWindow, 0)];
        const RecordedCall& second = RecordedCalls()[PositionOf(Call::ShowWindow, 1)];
        EXPECT_EQ(first.args, (std::vector<std::int64_t>{backdrop, minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL}));
        EXPECT_EQ(second.args, (std::vector<std::int64_t>{hwndPicture, SW_SHOW}));
        EXPECT_EQ(iconic, minimised);
        EXPECT_TRUE(pictureVisible);
        // SW_SHOWMINNOACTIVE does not activate the window, so no window of the program is active
        // in that run.
        EXPECT_EQ(active, minimised ? HWND{0} : backdrop);
        EXPECT_EQ(icons, 1u) << "both classes have the icon of the group APPICON, loaded as \"APPIcon\"";

        // Painted before the sound started, and on the screen then, unless the backdrop is minimised.
        if (minimised) {
            EXPECT_EQ(CallCount(Call::StretchBlt), 0u) << "a minimised window's children are not painted";
            EXPECT_EQ(at_sound_start_.At(320, 240), kBlack);
        } else {
            EXPECT_LT(PositionOf(Call::StretchBlt), PositionOf(Call::sndPlaySound));
            EXPECT_NE(at_sound_start_.At(320, 240), kBlack);
        }

        // Every sample reached the audio sink and was heard before the teardown.
        const std::vector<platform::testing::PlayedStream> played = platform::testing::PlayedAudio();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].frames_per_second, 8000u);
        EXPECT_TRUE(played[0].samples == SoundSamples()) << "the samples, in order, and nothing else";
        // Samples and frames are equal in number because one frame of this sound is a single byte.
        EXPECT_EQ(played[0].samples.size(), kSoundFrames);
        EXPECT_EQ(played[0].frames_heard, kSoundFrames);
        // The first two ShowWindow calls put the windows up; the third, number 2 counted from 0,
        // begins the teardown by hiding the picture window.
        EXPECT_LT(PositionOf(Call::sndPlaySound), PositionOf(Call::ShowWindow, 2));
        EXPECT_EQ(RecordedCalls()[PositionOf(Call::ShowWindow, 2)].args,
                  (std::vector<std::int64_t>{hwndPicture, SW_HIDE}));

        // Both windows destroyed, the bitmap and the class brush deleted, the loop ended by the
        // quit message; the picture's DIB, which the program keeps to its end, goes with the
        // instance.
        EXPECT_FALSE(IsWindow(hwndPicture));
        EXPECT_FALSE(IsWindow(backdrop));
        EXPECT_FALSE(kept_bitmap_);
        EXPECT_FALSE(kept_brush_);
        // Taken together, these two show that the DIB was alive during the sound and that its
        // handle no longer has a size after the run.
        EXPECT_TRUE(dibDuringSound);
        EXPECT_TRUE(dib_freed_with_instance_);
        EXPECT_EQ(blocksAfterRun, blocksBefore) << "nothing is left once the instance has ended";
        EXPECT_GE(CallCount(Call::GetMessage), 1u);
    }
}

enum class During { NoSound, Picture, LightBlue };

struct FailureCase {
    const char* what;
    Call call;
    // Counted from 1: which call of that function is made to fail. With 0 no call fails and `call`
    // is not used.
    unsigned nth;
    const char* audio;  // the P16_AUDIO setting
    During during;      // what the picture window shows while the sound plays
    bool windows;       // both windows were created
};

TEST_F(PresentationTest, FailurePathsEndWithExitCodeZero) {
    // The numbers rely on the order in which the program makes its calls: the picture class is
    // registered before the backdrop class, the backdrop is created before the picture window, and
    // the picture is looked up before the sound. If that order changes, a row breaks another step
    // than the one it names.
    const FailureCase cases[] = {
        {"picture class not registered", Call::RegisterClass, 1, "fast", During::NoSound, false},
        {"backdrop class not registered", Call::RegisterClass, 2, "fast", During::NoSound, false},
        {"backdrop not created", Call::CreateWindow, 1, "fast", During::NoSound, false},
        {"picture window not created", Call::CreateWindow, 2, "fast", During::NoSound, false},
        {"picture not found", Call::FindResource, 1, "fast", During::LightBlue, true},
        {"picture not converted", Call::CreateDIBitmap, 1, "fast", During::LightBlue, true},
        {"sound not found", Call::FindResource, 2, "fast", During::NoSound, true},
        {"audio device does not open", Call::OpenAudioDevice, 1, "fast", During::NoSound, true},
        {"no audio device", Call::GetMessage, 0, "none", During::NoSound, true},
        {"class brush not made", Call::CreateSolidBrush, 1, "fast", During::Picture, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
        platform::testing::OverrideSetting("P16_AUDIO", c.audio);
        // The checks below count the calls and sounds of this case alone, so nothing may be left
        // from the row before.
        platform::testing::ClearPlayedAudio();
        platform::testing::ResetCalls();
        if (c.nth != 0) platform::testing::FailCall(c.call, c.nth);
        EXPECT_EQ(Run(), 0);

        EXPECT_EQ(sound_started_, c.during != During::NoSound);
        const bool played = !platform::testing::PlayedAudio().empty();
        EXPECT_EQ(played, c.during != During::NoSound);
        // Both halves count: a second CreateWindow that was called but failed leaves no picture
        // window handle.
        EXPECT_EQ(CallCount(Call::CreateWindow) == 2 && hwndPicture != 0, c.windows);
        if (c.during == During::LightBlue) {
            // At 640x480 the window lies at (242, 24) and measures 156 by 432. Inside its border
            // the client area runs from (243, 25) to (243 + 153, 25 + 429) = (396, 454), the last
            // point checked here.
            EXPECT_EQ(at_sound_start_.At(242, 24), kBlack) << "the border";
            EXPECT_EQ(at_sound_start_.At(243, 25), kLightBlue);
            EXPECT_EQ(at_sound_start_.At(320, 240), kLightBlue);
            EXPECT_EQ(at_sound_start_.At(242 + 154, 24 + 430), kLightBlue) << "the client's last pixel";
        }
        if (c.during == During::Picture) {
            // The class brush shows only where no picture is drawn, so losing the brush must not
            // change what is seen.
            EXPECT_NE(at_sound_start_.At(320, 240), kLightBlue);
        }
        if (c.windows) {
            EXPECT_FALSE(IsWindow(hwndPicture)) << "torn down";
            // Painted before the sound, and again when hiding the backdrop takes its activation away.
            EXPECT_EQ(CallCount(Call::StretchBlt) != 0, c.during != During::LightBlue);
        }
    }
}

// A topmost window of another program, which the test puts over the presentation.
class Rival {
public:
    // The window gets an instance of its own, so it belongs to another program than the
    // presentation. It covers the whole 640x480 screen in red and is shown without being
    // activated; a test that needs the backdrop to lose its activation injects that itself.
    Rival() {
        instance_ = platform::CreateInstance(Module());
        brush_ = CreateSolidBrush(RGB(255, 0, 0));
        const WNDCLASS wc{0, DefWindowProc, 0, 0, instance_, 0, 0, brush_, nullptr, "Rival"};
        RegisterClass(&wc);
        window_ = CreateWindow("Rival", nullptr, WS_POPUP, 0, 0, 640, 480, 0, 0, instance_, nullptr);
        SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    ~Rival() {
        // The instance ends before the brush is deleted, because the window class names that brush
        // as its background.
        platform::EndInstance(instance_);
        DeleteObject(brush_);
    }
    Rival(const Rival&) = delete;
    Rival& operator=(const Rival&) = delete;

private:
    static const platform::ModuleRecord& Module() {
        // Static, so that the record outlives the instance created from it.
        static const platform::ModuleRecord module{"rival", "another program", 0x030A, 1024, 8192, true, {}, {}};
        return module;
    }
    HINSTANCE instance_ = 0;
    HBRUSH brush_ = 0;
    HWND window_ = 0;
};

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Whites out the picture window's pixels, so that a repaint shows.
void WhiteOutPicture() {
    const HDC dc = GetDC(hwndPicture);
    // Larger than the client area on purpose of coverage: drawing is clipped to the window, so at
    // 640x480 the whole 154 by 430 pixels are hit.
    PatBlt(dc, 0, 0, 1000, 1000, WHITENESS);
    ReleaseDC(hwndPicture, dc);
}

// The point lies within the picture only at a screen size of 640x480, which the tests that call
// this set first.
std::uint32_t PictureCentre() { return platform::testing::ScreenPixel(320, 240).value(); }

TEST_F(PresentationTest, LosingActivationBringsTheBackdropBackAndRepaintsThePicture) {
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
    std::uint32_t covered = 0;
    std::uint32_t afterwards = 0;
    std::uint32_t corner = 0;
    HWND active = 0;
    HWND backdrop = 0;
    ASSERT_EQ(Run([&] {
                  backdrop = GetParent(hwndPicture);
                  const Rival rival;
                  WhiteOutPicture();
                  covered = PictureCentre();
                  platform::testing::InjectFocus(backdrop, false);
                  platform::testing::DeliverPendingEvents();
                  afterwards = PictureCentre();
                  corner = platform::testing::ScreenPixel(0, 0).value();
                  active = GetActiveWindow();
              }),
              0);
    EXPECT_EQ(covered, kRed);
    EXPECT_EQ(afterwards, at_sound_start_.At(320, 240)) << "the picture, painted again";
    EXPECT_EQ(corner, kBlack) << "the backdrop is in front again";
    EXPECT_EQ(active, backdrop);
}

TEST_F(PresentationTest, GainingActivationChangesNothing) {
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
    std::uint32_t afterwards = 0;
    unsigned placements = 0;
    ASSERT_EQ(Run([&] {
                  WhiteOutPicture();
                  const unsigned before = CallCount(Call::SetWindowPos);
                  platform::testing::InjectFocus(GetParent(hwndPicture), true);
                  platform::testing::InjectClick(0, 0);
                  platform::testing::DeliverPendingEvents();
                  afterwards = PictureCentre();
                  placements = CallCount(Call::SetWindowPos) - before;
              }),
              0);
    EXPECT_EQ(afterwards, kWhite) << "not repainted";
    EXPECT_EQ(placements, 0u);
}

TEST_F(PresentationTest, ClicksOnTheBackdropBeepAndOnThePictureDoNot) {
    platform::testing::OverrideSetting("P16_SCREEN_SIZE", "640x480");
    unsigned backdropBeeps = 0;
    unsigned pictureBeeps = 0;
    std::vector<RecordedCall> doubleClicks;
    ASSERT_EQ(Run([&] {
                  // Column 10 lies left of the picture window, which starts at 242, so this click
                  // lands on the backdrop.
                  platform::testing::InjectClick(10, 10);
                  platform::testing::DeliverPendingEvents();
                  backdropBeeps = CallCount(Call::MessageBeep);
                  // Recording starts after the first click has been delivered, so the record holds
                  // only what the double click on the picture causes.
                  platform::testing::StartRecording();
                  platform::testing::InjectClick(320, 240, true);
                  platform::testing::DeliverPendingEvents();
                  platform::testing::StopRecording();
                  pictureBeeps = CallCount(Call::MessageBeep) - backdropBeeps;
                  for (const RecordedCall& call : platform::testing::RecordedCallsOf(Call::DefWindowProc)) {
                      if (call.args[0] == hwndPicture && call.args[1] == WM_LBUTTONDBLCLK) doubleClicks.push_back(call);
                  }
              }),
              0);
    EXPECT_EQ(backdropBeeps, 1u);
    EXPECT_EQ(pictureBeeps, 0u);
    ASSERT_EQ(doubleClicks.size(), 1u) << "the picture window's class has CS_DBLCLKS";
    // args[3] is the message's lParam, with x in the low word and y in the high word: 320 - 243 =
    // 77 and 240 - 25 = 215, which makes 215 * 65536 + 77 = 14090317.
    EXPECT_EQ(doubleClicks[0].args[3], static_cast<LPARAM>(MAKELONG(320 - 243, 240 - 25))) << "client coordinates";
}

TEST_F(PresentationTest, TheScreenIsSavedAsABmpFile) {
    const test_files::ScratchDir scratch;
    for (const std::string moment : {"sound-start", "exit"}) {
        SCOPED_TRACE(moment);
        // Each moment writes a file of its own, so the second check cannot read the first screen.
        const std::filesystem::path path = scratch.Path(moment + ".bmp");
        platform::testing::OverrideSetting("P16_SCREEN_SIZE", "64x48");
        platform::testing::OverrideSetting("P16_SAVE_SCREEN", path.string());
        platform::testing::OverrideSetting("P16_SAVE_SCREEN_AT", moment);
        ASSERT_EQ(Run(), 0);
        const std::vector<std::uint8_t> bytes = test_files::ReadBytes(path);
        // BMP rows are padded to a multiple of 4 bytes. Here 64 * 3 = 192 already is one, so the
        // file has 54 + 192 * 48 = 9270 bytes, the 54 being the file header of 14 and the info
        // header of 40.
        const std::size_t stride = (64 * 3 + 3) / 4 * 4;
        ASSERT_EQ(bytes.size(), 54 + stride * 48);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(bytes[28], 24) << "bits per pixel";
        bool allMatch = true;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Rows are stored from the bottom up, so screen row 0 is the last one, at 54 + 47
                // * 192 = 9078. Each pixel lies as blue, green, red, which is why the third byte
                // is shifted highest.
                const std::size_t at = 54 + static_cast<std::size_t>(47 - y) * stride + 3 * static_cast<std::size_t>(x);
                const std::uint32_t pixel =
                    (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at];
                // By the exit the windows are gone and the screen is black again; at the start of
                // the sound it must equal the screenshot taken then.
                const std::uint32_t expected = moment == "exit" ? kBlack : at_sound_start_.At(x, y);
                allMatch = allMatch && pixel == expected;
            }
        }
        EXPECT_TRUE(allMatch) << "the screen at that moment, bottom row first";
    }
}

}  // namespace
