/* A C program of another project over the installed DIB library (dib/dib_c.h): writes a blank
 * DIB to the file named on the command line, reads it back by name and from its bytes, draws
 * it, and checks the reasons of two failures. */
#include <stdio.h>
#include <string.h>

#include "dib/dib_c.h"

static int failures = 0;

static void Check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "consumer_c: %s\n", what);
        ++failures;
    }
}

/* The header at the start of a block. */
static BITMAPINFOHEADER HeaderOf(PackedDib dib) {
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof header);
    const void* block = GlobalLock(dib);
    if (block != NULL) {
        memcpy(&header, block, sizeof header);
        GlobalUnlock(dib);
    }
    return header;
}

/* Reads the file into memory and its header from there, bounded by the bytes read. */
static void ReadFromBytes(const char* path) {
    static BYTE bytes[4096];
    FILE* file = fopen(path, "rb");
    Check(file != NULL, "cannot reopen the file written");
    if (file == NULL) return;
    const size_t length = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    const PackedDib dib = DibReadHeaderFromMemoryEx(bytes, (DWORD)length);
    Check(dib != 0, DibGetLastErrorText());
    if (dib == 0) return;
    Check(HeaderOf(dib).biWidth == 32 && DibBitsOffset == 14u + 40u + 4u * 256u, "the header read from memory");
    GlobalFree(dib);
    Check(DibReadHeaderFromMemoryEx(bytes, 20) == 0 && DibGetLastError() == DIB_ERROR_TRUNCATED,
          "an image cut short is not refused as cut short");
}

/* Draws the DIB whole into a memory context's bitmap. */
static void Draw(PackedDib dib) {
    const HDC dc = CreateCompatibleDC(0);
    const HBITMAP bitmap = dc != 0 ? CreateCompatibleBitmap(dc, 32, 16) : 0;
    Check(bitmap != 0, "no bitmap to draw into");
    if (bitmap != 0) {
        const HGDIOBJ previous = SelectObject(dc, bitmap);
        Check(DibStretchDraw(dc, 0, 0, 32, 16, dib, 0, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS) != 0,
              DibGetLastErrorText());
        SelectObject(dc, previous);
        DeleteObject(bitmap);
    }
    if (dc != 0) DeleteDC(dc);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer_c FILE.bmp\n");
        return 2;
    }
    const PackedDib blank = DibCreateBlank(8, 32, 16);
    Check(blank != 0 && DibToFile(argv[1], blank), DibGetLastErrorText());
    if (blank != 0) GlobalFree(blank);

    const PackedDib read = DibFromFile(argv[1]);
    Check(read != 0, DibGetLastErrorText());
    if (read != 0) {
        const BITMAPINFOHEADER header = HeaderOf(read);
        Check(header.biWidth == 32 && header.biHeight == 16 && header.biBitCount == 8 && header.biClrUsed == 256,
              "the DIB read back differs from the one written");
        Draw(read);
        GlobalFree(read);
    }
    ReadFromBytes(argv[1]);

    Check(DibFromFile("no/such/file.bmp") == 0 && DibGetLastError() == DIB_ERROR_OPEN &&
              strstr(DibGetLastErrorText(), "No such file or directory") != NULL,
          "a missing file does not say it cannot be opened");
    if (failures != 0) return 1;
    printf("consumer_c: wrote, read back and drew a 32 x 16 8-bit DIB\n");
    return 0;
}
