// The calling thread's last failure: its code and text, and the texts of the usual failures.
#include "dib_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "dib_layout.h"

namespace {

// GlobalAlloc's largest block, as kernel.h gives it.
constexpr DWORD kMaxGlobalBlockBytes = 512u * 1024u * 1024u;

// A fixed buffer means that recording a failure needs no heap block. Nothing here resets the
// record after a success, so it tells the last failure, not how the last call went.
struct LastFailure {
    UINT code = DIB_ERROR_NONE;
    char text[320] = "no failure";
};

// The record is made on the thread's first use and dies with the thread, so no lock is needed.
LastFailure& ThisThreadsFailure() {
    thread_local LastFailure failure;
    return failure;
}

// A name for the file argument: the name itself, or the handle a DibFileFromHandle carries.
void DescribeFile(LPCSTR file, char FAR* out, std::size_t size) {
    // A selector of 0 marks a file handle carried in the offset, which must not be read as a
    // string.
    if (SELECTOROF(file) != 0) {
        std::snprintf(out, size, "%s", file);
    } else {
        std::snprintf(out, size, "file handle %d", static_cast<int>(static_cast<HFILE>(OFFSETOF(file))));
    }
}

// The kinds of pixels the platform converts and draws.
BOOL PlatformConverts(const BITMAPINFOHEADER FAR* header) {
    const WORD bits = header->biBitCount;
    if (header->biCompression == BI_RGB) {
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ? TRUE : FALSE;
    }
    if (header->biCompression == BI_RLE8) return bits == 8 ? TRUE : FALSE;
    if (header->biCompression == BI_RLE4) return bits == 4 ? TRUE : FALSE;
    // Bit fields describe 16-bit and 32-bit pixels only, so a 24-bit header with masks is refused.
    if (header->biCompression == BI_BITFIELDS || header->biCompression == BI_ALPHABITFIELDS) {
        return bits == 16 || bits == 32 ? TRUE : FALSE;
    }
    return FALSE;
}

}  // namespace

UINT DibGetLastError() { return ThisThreadsFailure().code; }

// The pointer leads into the thread's own record: the next failure on this thread overwrites the
// text, so a caller that keeps it must copy it.
LPCSTR DibGetLastErrorText() { return ThisThreadsFailure().text; }

// The empty result converts to 0 in the caller's return type. No argument may point into the
// recorded text, because the formatting writes there while it still reads its arguments.
DibFailure DibFail(UINT code, LPCSTR format, ...) {
    LastFailure& failure = ThisThreadsFailure();
    failure.code = code;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(failure.text, sizeof failure.text, format, arguments);
    va_end(arguments);
    return {};
}

// A name is cut to 255 characters before it enters the text. With action "seek in", no file and
// error 0 the text is "cannot seek in the file".
DibFailure DibFailFile(UINT code, LPCSTR action, LPCSTR file, int error) {
    char name[256] = "the file";
    if (file != nullptr) DescribeFile(file, name, sizeof name);
    if (error == 0) return DibFail(code, "cannot %s %s", action, name);
    // The temporary message string lives until the whole call has returned, so its c_str() stays
    // valid while DibFail formats.
    return DibFail(code, "cannot %s %s: %s", action, name, std::generic_category().message(error).c_str());
}

// Call it after the failure is recorded: it rewrites the text and keeps the code. "cannot read the
// file" becomes "a.bmp: cannot read the file".
void DibFailedInFile(LPCSTR name) {
    LastFailure& failure = ThisThreadsFailure();
    // The old text is copied out first because snprintf may not read from the buffer it writes.
    char reason[sizeof failure.text];
    std::memcpy(reason, failure.text, sizeof reason);
    // A long name may cut the reason short: the text keeps what fits.
    const int length = std::snprintf(failure.text, sizeof failure.text, "%s: %s", name, reason);
    // A failed format may leave the buffer half written, so the old reason is put back.
    if (length < 0) std::memcpy(failure.text, reason, sizeof reason);
}

DibFailure DibFailLock(PackedDib dib) {
    return DibFail(DIB_ERROR_ARGUMENT, "block %u cannot be locked: no such global block", static_cast<unsigned>(dib));
}

// The reason is judged from the size alone: 536870912 bytes still counts as out of memory, one
// byte more as too large.
DibFailure DibFailAllocation(DWORD bytes) {
    if (bytes > kMaxGlobalBlockBytes) {
        return DibFail(DIB_ERROR_TOO_LARGE, "a block of %lu bytes passes the 512 MiB that GlobalAlloc gives",
                       static_cast<unsigned long>(bytes));
    }
    return DibFail(DIB_ERROR_NO_MEMORY, "no memory for a block of %lu bytes", static_cast<unsigned long>(bytes));
}

// The checks of DibHeaderInLimits, in its order, each with its reason.
DibFailure DibFailHeader(const BITMAPINFOHEADER FAR* header, UINT invalidCode) {
    const auto size = static_cast<unsigned long>(header->biSize);
    // The size comes first because the later sums build on biSize. This code is fixed, whatever
    // invalidCode says.
    if (!DibHeaderSizeInLimits(header)) {
        return DibFail(DIB_ERROR_NOT_DIB, "not a BMP file: a header of %lu bytes", size);
    }
    if (HIWORD(header->biClrUsed) != 0) {
        return DibFail(invalidCode, "biClrUsed %lu passes 65535 colours",
                       static_cast<unsigned long>(header->biClrUsed));
    }
    // Added in 32 bits, since the 16-bit DibColourTableSize would wrap to 0 at 16384 colours.
    const DWORD tableEnd = header->biSize + DibMaskBytes(header) + 4u * DWORD{DibColourCount(header)};
    if (tableEnd > 0xFFFFu) {
        return DibFail(DIB_ERROR_TOO_LARGE, "a header of %lu bytes and %u colours passes 64 KB", size,
                       static_cast<unsigned>(DibColourCount(header)));
    }
    const auto width = static_cast<long>(header->biWidth);
    const auto height = static_cast<long>(header->biHeight);
    if (header->biWidth <= 0) return DibFail(invalidCode, "a width of %ld pixels", width);
    const DWORD rowBits = static_cast<DWORD>(header->biWidth) * header->biBitCount;
    const BOOL rowFitsWord = static_cast<DWORD>(header->biWidth) <= DIB_MAX_ROW_BITS && rowBits <= DIB_MAX_ROW_BITS;
    // A row past the 16-bit limit is still accepted when DibRowIsWide allows it, so both tests
    // must fail.
    if (!rowFitsWord && !DibRowIsWide(header->biWidth, header->biBitCount)) {
        return DibFail(DIB_ERROR_TOO_LARGE, "a row of %ld pixels at %u bits passes 65504 bits", width,
                       static_cast<unsigned>(header->biBitCount));
    }
    // This must precede the row count: for such a header DibRowCount takes the low word, and a
    // height of -1 would be reported as 65535 rows.
    if (header->biHeight < 0 && !DibIsTopDown(header)) {
        return DibFail(DIB_ERROR_UNSUPPORTED,
                       "a top-down bitmap (height %ld) of compression %lu: only uncompressed bits are stored top-down",
                       height, static_cast<unsigned long>(header->biCompression));
    }
    if (header->biHeight == 0) return DibFail(invalidCode, "a height of 0 rows");
    if (DibRowCount(header) > DIB_MAX_HEIGHT) {
        return DibFail(DIB_ERROR_TOO_LARGE, "a height of %ld rows passes 32767", height);
    }
    // tableEnd is at most 65535 here, so the subtraction cannot wrap, whereas adding it to
    // biSizeImage could.
    if (header->biSizeImage > DIB_MAX_BLOCK_BYTES - tableEnd) {
        return DibFail(DIB_ERROR_TOO_LARGE, "%lu bytes of bits pass the 2 GB a block may hold",
                       static_cast<unsigned long>(header->biSizeImage));
    }
    // The checks above mirror DibHeaderInLimits, so a header it refused returns earlier. A limit
    // added only there would end in this general text.
    return DibFail(invalidCode, "a header outside the limits of dib.h");
}

// DibHeaderFromCore sign-extends the height, so 40000 arrives as -25536; the low word gives 40000
// back for the text.
DibFailure DibFailCoreHeight(const BITMAPINFOHEADER FAR* header) {
    return DibFail(DIB_ERROR_TOO_LARGE, "a core header's height of %u rows passes 32767",
                   static_cast<unsigned>(LOWORD(static_cast<DWORD>(header->biHeight))));
}

// Both size checks come before header is used, because it may be null for a short block.
DibFailure DibFailIncompleteBlock(const BITMAPINFOHEADER FAR* header, DWORD blockBytes) {
    if (blockBytes == 0) return DibFail(DIB_ERROR_ARGUMENT, "an empty block, or no such global block");
    if (blockBytes < DIB_INFO_HEADER_BYTES) {
        return DibFail(DIB_ERROR_DAMAGED, "a block of %lu bytes is shorter than a header",
                       static_cast<unsigned long>(blockBytes));
    }
    // A header outside the limits is the more exact reason, so it is told before the missing
    // bytes.
    if (!DibHeaderInLimits(header)) return DibFailHeader(header, DIB_ERROR_DAMAGED);
    return DibFail(DIB_ERROR_DAMAGED, "a block of %lu bytes holds less than its header describes",
                   static_cast<unsigned long>(blockBytes));
}

// The pixel kind is judged first: 2-bit BI_RGB is unsupported, while a failure on 8-bit BI_RGB is
// blamed on the call.
DibFailure DibFailConversion(const BITMAPINFOHEADER FAR* header, LPCSTR call) {
    if (!PlatformConverts(header)) {
        return DibFail(DIB_ERROR_UNSUPPORTED, "the platform does not convert %u-bit pixels of compression %lu",
                       static_cast<unsigned>(header->biBitCount), static_cast<unsigned long>(header->biCompression));
    }
    return DibFail(DIB_ERROR_PLATFORM, "%s failed", call);
}
