// Pixels put straight on an X11 window with Xlib, for visuals that SDL makes no window surface
// for (10 bits per channel): each 8-bit channel is widened by repeating its top bits, so that
// white stays white and every colour is exact at the screen's depth.
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/sdl2/sdl2_private.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace platform::backend::sdl2 {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// One channel of the visual: where its bits lie in a pixel.
struct Channel {
    unsigned shift = 0;
    unsigned bits = 0;

    // Counts the zeros below the mask's run of ones, then the run itself: 0x3FF00000 gives shift
    // 20 and bits 10. A zero mask leaves both at 0; the first loop tests for it because it would
    // otherwise never end.
    explicit Channel(unsigned long mask) {
        while (mask != 0 && (mask & 1u) == 0) {
            mask >>= 1;
            ++shift;
        }
        while ((mask & 1u) != 0) {
            mask >>= 1;
            ++bits;
        }
    }

    // From 8 bits up, the value moves to the top of the field and its own high bits fill the gap:
    // for 10 bits, 0xFF becomes 0x3FC \| 0x3 = 0x3FF and 0x80 becomes 0x202. Narrower fields drop
    // low bits. The shifts hold for fields of up to 16 bits.
    unsigned long Place(std::uint32_t value8) const {
        std::uint32_t value = value8;
        if (bits >= 8) {
            value = (value8 << (bits - 8)) | (value8 >> (16 - bits));
        } else {
            value = value8 >> (8 - bits);
        }
        return static_cast<unsigned long>(value) << shift;
    }
};

}  // namespace

// The display and window are borrowed from SDL; the gc and image are owned, but freed by
// ~DirectFramebuffer, as this struct has no destructor of its own.
struct DirectFramebuffer::Parts {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    Channel red{0};
    Channel green{0};
    Channel blue{0};
};

namespace {

// Every channel's entry n gives intensity n, as on a TrueColor visual.
void PassColoursThrough(const DirectFramebuffer::Parts& parts, Visual* visual) {
    // AllocAll makes every entry writable by this client, which XStoreColors needs.
    const Colormap map = XCreateColormap(parts.display, parts.window, visual, AllocAll);
    const unsigned entries = 1u << std::max({parts.red.bits, parts.green.bits, parts.blue.bits});
    std::vector<XColor> colours(std::min<unsigned>(entries, static_cast<unsigned>(visual->map_entries)));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto scale = [&](const Channel& channel) {
            // The highest index of the channel, 1023 for 10 bits, maps to 0xFFFF, and index 512 to
            // 32799. A narrower channel stays at full intensity past its own top. Create lets only
            // channels of 8 bits or more get here, so top is never zero.
            const unsigned long top = (1ul << channel.bits) - 1;
            return static_cast<unsigned short>(std::min<unsigned long>(i, top) * 0xFFFFul / top);
        };
        // A DirectColor pixel indexes each channel's table separately, so putting i in all three
        // fields sets entry i of each.
        colours[i].pixel = (i << parts.red.shift) | (i << parts.green.shift) | (i << parts.blue.shift);
        colours[i].red = scale(parts.red);
        colours[i].green = scale(parts.green);
        colours[i].blue = scale(parts.blue);
        colours[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(parts.display, map, colours.data(), static_cast<int>(colours.size()));
    XSetWindowColormap(parts.display, parts.window, map);
    XInstallColormap(parts.display, map);  // a window manager would, once the window has the focus
}

}  // namespace

std::unique_ptr<DirectFramebuffer> DirectFramebuffer::Create(SDL_Window* window, std::string& whyNot) {
    SDL_SysWMinfo info;
    // SDL reads this version to know the layout of the struct, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return nullptr;
    Visual* visual = attributes.visual;
    auto parts = std::make_unique<Parts>();
    parts->display = info.info.x11.display;
    parts->window = info.info.x11.window;
    parts->red = Channel(visual->red_mask);
    parts->green = Channel(visual->green_mask);
    parts->blue = Channel(visual->blue_mask);
    const bool wholeChannels = parts->red.bits >= 8 && parts->green.bits >= 8 && parts->blue.bits >= 8;
    // A PseudoColor visual, or a DirectColor one narrower than our colours, would need colours
    // chosen for it; a wide DirectColor one gets a colour map that passes values through.
    if (visual->c_class != TrueColor && !(visual->c_class == DirectColor && wholeChannels)) {
        whyNot = "its visual of depth " + std::to_string(attributes.depth) + " takes colours through a colour map";
        return nullptr;
    }
    if (visual->c_class == DirectColor) PassColoursThrough(*parts, visual);
    // Made without pixels so that Xlib works out bytes_per_line, which the allocation below needs.
    // The size is the window's at this moment.
    parts->image =
        XCreateImage(parts->display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height), 32, 0);
    if (parts->image == nullptr) {
        whyNot = "Xlib makes no image for its visual";
        return nullptr;
    }
    // From the C allocator, because XDestroyImage releases the data with free.
    parts->image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(parts->image->bytes_per_line),
                                                        static_cast<std::size_t>(attributes.height)));
    if (parts->image->data == nullptr) {
        XDestroyImage(parts->image);
        whyNot = "no memory for its pixels";
        return nullptr;
    }
    parts->gc = XCreateGC(parts->display, parts->window, 0, nullptr);
    std::unique_ptr<DirectFramebuffer> framebuffer(new DirectFramebuffer());
    framebuffer->width_ = attributes.width;
    framebuffer->height_ = attributes.height;
    // The destructor dereferences parts_, so no early return may come between creating the
    // framebuffer and this move.
    framebuffer->parts_ = std::move(parts);
    return framebuffer;
}

// SDL's connection must still be open here, since both calls use the borrowed display.
DirectFramebuffer::~DirectFramebuffer() {
    if (parts_->gc != nullptr) XFreeGC(parts_->display, parts_->gc);
    XDestroyImage(parts_->image);  // frees the pixels too
}

// `pixels` points at the rectangle's top-left pixel, not the window's, and `stride` counts pixels,
// not bytes. The rectangle must lie within the image. Only memory changes until Show sends it.
void DirectFramebuffer::Store(const SDL_Rect& rect, const std::uint32_t* pixels, std::size_t stride) {
    Parts& parts = *parts_;
    for (int y = 0; y < rect.h; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < rect.w; ++x) {
            const std::uint32_t xrgb = row[x];
            // With 10-bit channels at shifts 20, 10 and 0, 0xFF8000 becomes 0x3FF00000 \| 0x80800
            // \| 0 = 0x3FF80800.
            const unsigned long value = parts.red.Place((xrgb >> 16) & 0xFFu) | parts.green.Place((xrgb >> 8) & 0xFFu) |
                                        parts.blue.Place(xrgb & 0xFFu);
            XPutPixel(parts.image, rect.x + x, rect.y + y, value);
        }
    }
}

void DirectFramebuffer::Show(const SDL_Rect& rect) {
    XPutImage(parts_->display, parts_->window, parts_->gc, parts_->image, rect.x, rect.y, rect.x, rect.y,
              static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h));
    // Without the flush the request could wait in Xlib's output buffer until some later call sends
    // it.
    XFlush(parts_->display);
}

#else

struct DirectFramebuffer::Parts {};

// Without SDL's X11 support no object is ever made, so Store and Show below have nothing to do.
std::unique_ptr<DirectFramebuffer> DirectFramebuffer::Create(SDL_Window*, std::string& whyNot) {
    whyNot = "SDL cannot draw on it";
    return nullptr;
}

DirectFramebuffer::~DirectFramebuffer() = default;
void DirectFramebuffer::Store(const SDL_Rect&, const std::uint32_t*, std::size_t) {}
void DirectFramebuffer::Show(const SDL_Rect&) {}

#endif

}  // namespace platform::backend::sdl2
