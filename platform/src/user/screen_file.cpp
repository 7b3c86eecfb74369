// Writing the screen to the BMP file that P16_SAVE_SCREEN names, once per run.
#include <string>
#include <vector>

#include "core/error_stream.h"
#include "core/replaced_file.h"
#include "core/settings.h"
#include "gdi/screen_surface.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

bool& Saved() {
    static bool saved = false;  // the screen has been saved in this run
    return saved;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// A 24-bit bottom-up BMP file of the screen, written new and renamed over `path`, so that a
// failure leaves whatever was there; false, with `error` saying why, when it cannot be written.
bool WriteScreenBmp(const std::string& path, std::string& error) {
    const gdi::Surface& screen = gdi::ScreenSurface();
    const auto width = static_cast<std::uint32_t>(screen.Width());
    const auto height = static_cast<std::uint32_t>(screen.Height());
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t headers = 14 + 40;
    std::vector<std::uint8_t> header;
    PutU16(header, BFT_BITMAP);
    PutU32(header, headers + stride * height);
    PutU32(header, 0);
    PutU32(header, headers);
    for (std::uint32_t field : {40u, width, height}) PutU32(header, field);
    PutU16(header, 1);
    PutU16(header, 24);
    for (std::uint32_t field : {static_cast<std::uint32_t>(BI_RGB), stride * height, 0u, 0u, 0u, 0u}) {
        PutU32(header, field);
    }
    core::ReplacementFile out;
    bool written = out.Open(path) && out.Write(header);
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = screen.Height(); written && y-- > 0;) {
        const std::uint32_t* pixels = screen.XrgbRow(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(pixels[x] & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>((pixels[x] >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((pixels[x] >> 16) & 0xFF);
        }
        written = out.Write(row);
    }
    written = written && out.Commit();
    error = out.error();
    return written;
}

void SaveScreen() {
    const std::string& path = core::CurrentSettings().save_screen;
    if (path.empty() || Saved()) return;
    Saved() = true;
    std::string error;
    if (!WriteScreenBmp(path, error))
        core::ErrorStream() << "platform: cannot save the screen to " << path << ": " << error << "\n";
}

}  // namespace

void SaveScreenAtSoundStart() {
    if (core::CurrentSettings().save_screen_at == core::SaveScreenAt::SoundStart) SaveScreen();
}

void SaveScreenAtExit() { SaveScreen(); }

void ForgetSavedScreen() { Saved() = false; }

}  // namespace platform::user
