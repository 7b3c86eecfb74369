// PatBlt, BitBlt and StretchBlt: device contexts turned into jobs of the blit engine.
#include "core/calls.h"
#include "gdi/raster.h"

using platform::core::Call;

namespace platform::gdi {

// Fills the destination half of the job: surface, clip, rectangle, raster operation and brush. It
// must run before PrepareSource, which reads job.rop. On false the job may be half filled, so
// callers return without running it.
bool PrepareDestination(HDC dc, int x, int y, int width, int height, DWORD rop, BlitJob& job) {
    const DeviceContext* entry = FindDeviceContext(dc);
    if (entry == nullptr) return false;
    job.destination = TargetSurface(*entry);
    if (job.destination == nullptr) return false;
    job.clip = entry->clip;
    // The sum is made in 64 bits, so an x of 2147483647 with an origin of 1 gives 2147483648
    // instead of overflowing int. Width and height pass through unchanged, negative ones included.
    job.to = BlitRect{std::int64_t{x} + entry->origin_x, std::int64_t{y} + entry->origin_y, width, height};
    job.rop = RopCode(rop);
    // When no brush is found the call still goes on, with the pattern fields as the job was
    // created.
    if (const Brush* brush = FindBrush(entry->brush)) {
        job.pattern = brush->colour;
        job.hollow_pattern = brush->hollow;
    }
    return true;
}

namespace {

bool PrepareSource(HDC source, int x, int y, int width, int height, BlitJob& job) {
    // An operation that ignores the source succeeds here before the handle is looked up, so BitBlt
    // with PATCOPY works with a null source.
    if (!RopUsesSource(job.rop)) return true;
    const DeviceContext* entry = FindDeviceContext(source);
    if (entry == nullptr) return false;
    job.source = TargetSurface(*entry);
    job.from = BlitRect{std::int64_t{x} + entry->origin_x, std::int64_t{y} + entry->origin_y, width, height};
    return job.source != nullptr;
}

}  // namespace
}  // namespace platform::gdi

namespace gdi = platform::gdi;

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (!platform::core::EnterCall(Call::PatBlt, dc, x, y, width, height, rop)) return FALSE;
    gdi::BlitJob job;
    // There is no source to read, so an operation that needs one, such as SRCCOPY, returns FALSE.
    // The test comes second because PrepareDestination sets job.rop.
    if (!gdi::PrepareDestination(dc, x, y, width, height, rop, job) || gdi::RopUsesSource(job.rop)) return FALSE;
    gdi::RunBlit(job);
    return TRUE;
}

BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource, DWORD rop) {
    if (!platform::core::EnterCall(Call::BitBlt, dc, x, y, width, height, source, xSource, ySource, rop)) {
        return FALSE;
    }
    gdi::BlitJob job;
    if (!gdi::PrepareDestination(dc, x, y, width, height, rop, job) ||
        !gdi::PrepareSource(source, xSource, ySource, width, height, job)) {
        return FALSE;
    }
    gdi::RunBlit(job);
    return TRUE;
}

BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSource, int ySource,
                       int widthSource, int heightSource, DWORD rop) {
    if (!platform::core::EnterCall(Call::StretchBlt, dc, x, y, width, height, source, xSource, ySource, widthSource,
                                   heightSource, rop)) {
        return FALSE;
    }
    gdi::BlitJob job;
    // Only here can the two rectangles differ in size; BitBlt gives both the same width and
    // height.
    if (!gdi::PrepareDestination(dc, x, y, width, height, rop, job) ||
        !gdi::PrepareSource(source, xSource, ySource, widthSource, heightSource, job)) {
        return FALSE;
    }
    gdi::RunBlit(job);
    return TRUE;
}
