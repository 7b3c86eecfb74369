// The screen: its size from the backend, the windows' stores composed onto it, presenting it, and
// saving it as a BMP file.
#include <cstring>
#include <iostream>

#include "backend/backend.h"
#include "core/calls.h"
#include "core/replaced_file.h"
#include "core/settings.h"
#include "gdi/screen_surface.h"
#include "user/window_system.h"

using platform::testing::Call;

namespace platform::user {
namespace {

constexpr std::uint32_t kDesktop = gdi::kBlack;

struct ScreenState {
    backend::ScreenSize taken{};  // the backend's size when last taken
    bool saved = false;           // the screen has been saved in this run
};

ScreenState& State() {
    static ScreenState state;
    return state;
}

// Copies the part of the window's store inside `clip` to the screen, then its children's, each
// inside its parent's client area.
void DrawWindowTree(HWND window, const Rect& clip, gdi::Surface& screen) {
    const Window* entry = FindWindow(window);
    if (entry == nullptr || (entry->style & WS_VISIBLE) == 0 || entry->minimised) return;
    const Rect area = Intersect(entry->stored, clip);
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint32_t* from = entry->store->XrgbRow(y - entry->stored.top) + (area.left - entry->stored.left);
        std::memcpy(screen.XrgbRow(y) + area.left, from,
                    static_cast<std::size_t>(area.right - area.left) * sizeof(std::uint32_t));
    }
    const Rect inside = Intersect(clip, ClientOnScreen(*entry));
    if (IsEmpty(inside)) return;
    for (auto it = entry->children.rbegin(); it != entry->children.rend(); ++it) DrawWindowTree(*it, inside, screen);
}

void Present() {
    gdi::Surface& screen = gdi::ScreenSurface();
    ArrangeHostWindows();
    backend::ActiveBackend().Present(backend::ScreenPixels{screen.XrgbRow(0), screen.Width(), screen.Height(),
                                                           static_cast<std::size_t>(screen.Width())});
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
    if (path.empty() || State().saved) return;
    State().saved = true;
    std::string error;
    if (!WriteScreenBmp(path, error))
        std::cerr << "platform: cannot save the screen to " << path << ": " << error << "\n";
}

}  // namespace

void ArrangeHostWindows() {
    backend::WindowLayout layout;
    layout.active = ActiveWindow();
    for (HWND window : TopLevelWindows()) {
        const Window& entry = *FindWindow(window);
        const Rect rect = WindowOnScreen(entry);
        const WindowClass* windowClass = ClassOfAtom(entry.class_atom);
        layout.windows.push_back(backend::WindowPlacement{
            window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
            IsOnScreen(window) && !entry.destroying, entry.topmost,
            windowClass != nullptr ? IconImage(windowClass->icon) : std::span<const BYTE>{}});
    }
    backend::ActiveBackend().Arrange(layout);
}

void SyncScreenSize() {
    const backend::ScreenSize size = backend::ActiveBackend().Screen();
    ScreenState& state = State();
    if (size.width == state.taken.width && size.height == state.taken.height) return;
    if (gdi::ResizeScreen(size.width, size.height)) state.taken = size;
}

Rect ScreenRect() {
    const gdi::Surface& screen = gdi::ScreenSurface();
    return Rect{0, 0, screen.Width(), screen.Height()};
}

void RebuildStores(HWND window) {
    for (HWND each : WindowAndDescendants(window)) {
        Window* entry = FindWindow(each);
        const Rect covered = Intersect(WindowOnScreen(*entry), ScreenRect());
        const int width = IsEmpty(covered) ? 1 : covered.right - covered.left;
        const int height = IsEmpty(covered) ? 1 : covered.bottom - covered.top;
        // A store that cannot be had leaves the old one in place, covering nothing.
        std::optional<gdi::Surface> store = gdi::Surface::Create(width, height, gdi::PixelFormat::TrueColour);
        if (store) *entry->store = std::move(*store);
        entry->stored = store && !IsEmpty(covered) ? covered : Rect{0, 0, 0, 0};
        RefitContexts(*entry);
    }
}

void Compose(const Rect& area) {
    const Rect within = Intersect(area, ScreenRect());
    if (IsEmpty(within)) return;
    gdi::Surface& screen = gdi::ScreenSurface();
    for (int y = within.top; y < within.bottom; ++y) {
        std::uint32_t* row = screen.XrgbRow(y);
        std::fill(row + within.left, row + within.right, kDesktop);
    }
    const std::vector<HWND>& windows = TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) DrawWindowTree(*it, within, screen);
    Present();
}

void ComposeWindow(HWND window) {
    if (const Window* entry = FindWindow(window)) Compose(WindowOnScreen(*entry));
}

void SaveScreenAtSoundStart() {
    if (core::CurrentSettings().save_screen_at == core::SaveScreenAt::SoundStart) SaveScreen();
}

void SaveScreenAtExit() { SaveScreen(); }

void ForgetSavedScreen() { State().saved = false; }

}  // namespace platform::user

int WINAPI GetSystemMetrics(int index) {
    if (!platform::core::EnterCall(Call::GetSystemMetrics, index)) return 0;
    platform::user::SyncScreenSize();
    switch (index) {
        case SM_CXSCREEN: return platform::gdi::ScreenSurface().Width();
        case SM_CYSCREEN: return platform::gdi::ScreenSurface().Height();
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        default: return 0;
    }
}

const char* platform::DisplayBackendName() { return platform::backend::ActiveBackendName(); }
