// Recording why an operation failed, as the calling thread's DibGetLastError tells it.
#pragma once

#include "dib/dib.h"

// What a failing operation returns: 0 of whatever handle or BOOL its result is, so that a
// failure point reads `return DibFail(...)`.
struct DibFailure {
    template <class Result>
    constexpr operator Result() const {  // NOLINT(google-explicit-constructor): converts to every result
        return Result{0};
    }
};

// Records code and a printf-style text as the thread's last failure.
DibFailure DibFail(UINT code, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
// A file that could not be opened, read or written: "cannot <action> <file>", with the host's
// text for error behind it when error is not 0. `file` is the operation's file argument (a name,
// or a handle from DibFileFromHandle), or nullptr for "the file" of a reader given a handle.
DibFailure DibFailFile(UINT code, LPCSTR action, LPCSTR file, int error);
// Puts "<name>: " before the reason of a failure inside the named file.
void DibFailedInFile(LPCSTR name);
// A caller's block that GlobalLock refused: no block of that handle.
DibFailure DibFailLock(PackedDib dib);
// An allocation of bytes that failed: past the 512 MiB a block may hold, or out of memory.
DibFailure DibFailAllocation(DWORD bytes);
// Why DibHeaderInLimits refused a header. invalidCode is the code of a header that is neither
// too large nor a kind the module leaves alone: DIB_ERROR_DAMAGED for bytes that were read,
// DIB_ERROR_ARGUMENT for a size and depth that were asked for.
DibFailure DibFailHeader(const BITMAPINFOHEADER FAR* header, UINT invalidCode);
// A core header converted with a height past 32767: its unsigned height is no top-down row order.
DibFailure DibFailCoreHeight(const BITMAPINFOHEADER FAR* header);
// A block that holds less than its header describes (header may be null for one shorter than a
// header), or whose header is outside the limits; a size of 0 is no block at all.
DibFailure DibFailIncompleteBlock(const BITMAPINFOHEADER FAR* header, DWORD blockBytes);
// A conversion or drawing that the platform refused (`call` names it): a kind of pixels it
// does not convert, or else a failure of the call itself.
DibFailure DibFailConversion(const BITMAPINFOHEADER FAR* header, LPCSTR call);
