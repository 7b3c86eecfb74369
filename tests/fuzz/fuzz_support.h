// Helpers the fuzz targets share: a check that an input leaves no handle or lock behind, the
// input as an open file, and the input as a resource of a module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"

namespace fuzz {

// Aborts, naming the kind, when the platform holds more handles or locks at the end of the
// scope than at its start, so that a leak on some input is a finding like a crash.
class LeakCheck {
public:
    LeakCheck();
    ~LeakCheck();
    LeakCheck(const LeakCheck&) = delete;
    LeakCheck& operator=(const LeakCheck&) = delete;

private:
    std::array<std::size_t, platform::testing::kHandleKindCount> handles_{};
    std::array<std::size_t, platform::testing::kHandleKindCount> locks_{};
};

// The bytes in an anonymous in-memory file, reachable by a path that OpenFile takes.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const char* Path() const { return path_.c_str(); }

private:
    int descriptor_ = -1;
    std::string path_;
};

// An instance of a module whose one resource (type RT_BITMAP, id 1) holds the bytes.
class ResourceModule {
public:
    explicit ResourceModule(std::span<const std::uint8_t> bytes);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    HINSTANCE Instance() const { return instance_; }

private:
    platform::ResourceRecord record_{};
    platform::ModuleRecord module_{};  // the instance refers to it
    HINSTANCE instance_ = 0;
};

// Frees a bitmap or palette a conversion may have made, or a block a reader may have given
// (0: nothing), aborting when the platform refuses.
void DiscardBitmap(HBITMAP bitmap);
void DiscardObject(HGDIOBJ object);
void DiscardBlock(HGLOBAL block);

// All bytes of a block, through a lock given up again.
std::vector<std::uint8_t> BlockBytes(HGLOBAL block);

// Aborts unless a block that DibToFile writes reads back through DibFromFile byte for byte.
// Blocks above 256 KB (a short file whose header names huge bits) are left out: writing
// them costs far more than it finds, and reading them back would pass the memory ceiling.
void CheckFileRoundTrip(HGLOBAL dib);

// DibMakePalette over a block's header, through a lock given up again.
HPALETTE PaletteOfDib(HGLOBAL dib);

// ---- Arguments of the GDI's DIB functions ----

// A header, colour table and bits taken from an input as a caller who keeps the GDI's
// guarantee passes them: the first 40 bytes (behind a file header when the input starts with
// one) as the header, its extra bytes and colour table behind it, and the rest of the input as
// the bits, with biSizeImage cut to the rest's length. biSize is brought to at most 128 bytes,
// and the table region is always as long as the GDI may read.
struct DibArguments {
    std::vector<std::uint8_t> info;
    std::span<const std::uint8_t> bits;

    const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(info.data()); }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};
// Nothing for an input shorter than a header, or whose uncompressed rows would pass its end
// (the GDI reads those by the layout, as its caller vouches they are there).
std::optional<DibArguments> DibArgumentsFrom(std::span<const std::uint8_t> input);

// What a drawing of the DIB does, from fields the GDI does not read: biXPelsPerMeter's bytes give
// the destination x, y, width and height, biYPelsPerMeter's the source's (signed bytes each);
// biClrImportant's low byte the usage (0 to 3, so invalid ones too), its second byte when
// nonzero the raster operation's truth table (else SRCCOPY).
struct DrawParameters {
    int x, y, width, height;
    int xSource, ySource, widthSource, heightSource;
    UINT usage;
    DWORD rop;
};
DrawParameters DrawParametersOf(const BITMAPINFOHEADER& header);

// A memory device context with a screen-format bitmap of its own selected, freed with it.
class DrawTarget {
public:
    DrawTarget(int width, int height);
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    HDC Dc() const { return dc_; }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ previous_ = 0;
};

// ---- Run-length capture ----

// Pixel values below `colours`, bottom row first; values past the input are 0.
struct IndexedImage {
    int colours;
    int width;
    int height;
    std::vector<std::uint8_t> values;
};
IndexedImage IndexedImageOf(int colours, int width, int height, std::span<const std::uint8_t> values);

// The image as a device bitmap, captured by GetDIBits in `compression` (through the palette
// of the image's distinct colours) and that capture made into a bitmap again; 0 for a step that
// failed.
struct RleRoundTrip {
    HBITMAP captured = 0;
    HBITMAP decoded = 0;
};
RleRoundTrip CaptureAndDecode(const IndexedImage& image, DWORD compression);

// True when two bitmaps have the same size and pixels.
bool SamePixels(HBITMAP first, HBITMAP second);

}  // namespace fuzz
