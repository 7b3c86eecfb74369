/* The codes of DibGetLastError, shared by the C++ header dib/dib.h and the C header dib/dib_c.h. */
#ifndef DIB_DIB_ERRORS_H
#define DIB_DIB_ERRORS_H

/* Why the calling thread's last failed DIB operation failed, by what the caller can do about it. */
enum DibErrorCode {
    DIB_ERROR_NONE = 0,        /* no operation of this thread has failed yet */
    DIB_ERROR_ARGUMENT = 1,    /* a 0 block or bitmap, a null pointer, HFILE_ERROR, a handle of no such object */
    DIB_ERROR_NOT_DIB = 2,     /* the bytes are no BMP file or DIB: a header size of neither 12 nor 40 to 65535 */
    DIB_ERROR_UNSUPPORTED = 3, /* a kind of bitmap this library or the platform does not handle; the text says which */
    DIB_ERROR_DAMAGED = 4,     /* a header that contradicts itself, or a block shorter than its header describes */
    DIB_ERROR_TRUNCATED = 5,   /* the image, file or resource ends before what must be read */
    DIB_ERROR_TOO_LARGE = 6,   /* past the limits of dib.h or GlobalAlloc's 512 MiB a block */
    DIB_ERROR_NO_MEMORY = 7,   /* an allocation failed: the host, or the ceiling P16_GLOBAL_MEMORY */
    DIB_ERROR_OPEN = 8,        /* the file could not be opened or created; the text gives the host's reason */
    DIB_ERROR_READ = 9,        /* reading or seeking in the file failed; the text gives the host's reason */
    DIB_ERROR_WRITE = 10,      /* writing or closing the file failed or was short; the text gives the host's reason */
    DIB_ERROR_PLATFORM = 11    /* a platform call failed: a lock, a device context, a bitmap, a palette, a resource */
};

#endif
