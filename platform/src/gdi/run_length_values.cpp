// DecodeRleValues and EncodeRleValues: the run-length decoder and encoder over a caller's rows of
// pixel values.
#include <cstring>
#include <span>
#include <vector>

#include "core/calls.h"
#include "gdi/rle.h"
#include "platform/run_length.h"

using platform::core::Call;

namespace platform::gdi {
namespace {

// Three exported calls check their arguments here before any pixel or code byte is touched, then
// hand the work to the shared run-length decoder and encoder. DecodeRleValues decodes a whole
// picture at once. DecodeRleBand decodes some rows per call and carries its place in the caller's
// RLEBANDPOSITION, so bands must be asked for in order with the same record. EncodeRleValues goes
// the other way, one row at a time into a bounded buffer.
bool ValidRows(DWORD compression, const BYTE* values, std::int64_t rowStep, int width, int height) {
    // The step is 64 bits wide, so negating even the lowest LONG cannot overflow. Its size must
    // reach the width, or neighbouring rows would overlap.
    const std::int64_t apart = rowStep < 0 ? -rowStep : rowStep;
    return IsRunLength(compression) && values != nullptr && width >= 1 && height >= 1 && width <= kMaxExtent &&
           height <= kMaxExtent && apart >= width;
}

// A position that DecodeRleBand could have left for the next band of `rows` rows.
bool ValidBand(const RLEBANDPOSITION& from, DWORD size, int width, int height, int rows) {
    // A column equal to the width is allowed: it stands just past a row's last pixel.
    const bool placed = from.row >= from.rowsDone && from.row < height && from.column >= 0 && from.column <= width;
    // Subtracting instead of adding keeps the test free of overflow: with height 10 and 6 rows
    // done, at most 4 more may be asked for.
    return from.rowsDone >= 0 && rows >= 1 && rows <= height - from.rowsDone && from.position <= size &&
           (from.ended != FALSE || placed);
}

}  // namespace
}  // namespace platform::gdi

namespace gdi = platform::gdi;

BOOL WINAPI DecodeRleValues(DWORD compression, const BYTE FAR* stream, DWORD size, int width, int height,
                            BYTE FAR* values, DWORD rowBytes) {
    if (!platform::core::EnterCall(Call::DecodeRleValues, compression, stream, size, width, height, values, rowBytes)) {
        return FALSE;
    }
    // A null stream passes only with size 0, which makes an empty span.
    if (!gdi::ValidRows(compression, values, rowBytes, width, height) || (stream == nullptr && size != 0)) return FALSE;
    gdi::DecodeRleIndices(compression, std::span<const std::uint8_t>(stream, size),
                          gdi::PixelRows<std::uint8_t>{values, rowBytes, width, height});
    return TRUE;
}

BOOL WINAPI DecodeRleBand(DWORD compression, const BYTE FAR* stream, DWORD size, int width, int height,
                          RLEBANDPOSITION FAR* from, int rows, BYTE FAR* values, DWORD rowBytes) {
    if (!platform::core::EnterCall(Call::DecodeRleBand, compression, stream, size, width, height, from, rows, values,
                                   rowBytes)) {
        return FALSE;
    }
    if (!gdi::ValidRows(compression, values, rowBytes, width, height) || (stream == nullptr && size != 0) ||
        from == nullptr || !gdi::ValidBand(*from, size, width, height, rows)) {
        return FALSE;
    }
    // The decoder works on this copy, and *from is rewritten only after it returns, so a refused
    // call leaves the caller's position as it was.
    gdi::RleBandPosition position{from->position, from->row, static_cast<std::size_t>(from->column), from->rowsDone,
                                  from->ended != FALSE};
    gdi::DecodeRleIndexBand(compression, std::span<const std::uint8_t>(stream, size), height, position,
                            gdi::PixelRows<std::uint8_t>{values, rowBytes, width, rows});
    *from = RLEBANDPOSITION{static_cast<DWORD>(position.position), position.row, static_cast<int>(position.column),
                            position.rows_done, position.ended ? TRUE : FALSE};
    return TRUE;
}

DWORD WINAPI EncodeRleValues(DWORD compression, const BYTE FAR* values, LONG rowStep, int width, int height,
                             BYTE FAR* out, DWORD room) {
    if (!platform::core::EnterCall(Call::EncodeRleValues, compression, values, rowStep, width, height, out, room)) {
        return 0;
    }
    if (!gdi::ValidRows(compression, values, rowStep, width, height) || out == nullptr) return 0;
    gdi::RleRowEncoder encoder(compression);
    std::vector<std::uint8_t> code;  // one row's, then the end of bitmap
    DWORD written = 0;
    const auto append = [&]() {
        // written never exceeds room, so the unsigned subtraction cannot wrap.
        if (code.size() > room - written) return false;
        std::memcpy(out + written, code.data(), code.size());
        written += static_cast<DWORD>(code.size());
        return true;
    };
    // The last row in memory is coded first. With height 3 and rowStep 8 the rows start at offsets
    // 16, 8 and 0; a negative step reaches below values instead.
    for (int y = height; y-- > 0;) {
        code.clear();
        const BYTE* row = values + static_cast<std::ptrdiff_t>(y) * rowStep;
        encoder.AppendRow(std::span<const std::uint8_t>(row, static_cast<std::size_t>(width)), code);
        // Rows already copied stay in out when a later one does not fit; only the 0 tells the
        // caller that they are incomplete.
        if (!append()) return 0;
    }
    code.clear();
    gdi::AppendRleEnd(code);
    return append() ? written : 0;
}
