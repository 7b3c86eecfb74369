// The stb peer of bench/oneshot_bench.sh: one picture converted by stb_image and
// stb_image_write, the output's format by its extension (.ppm, .png or .bmp), as a small tool
// built on stb would do it.
#include <stdio.h>
#include <string.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

static int EndsWith(const char* name, const char* extension) {
    const size_t length = strlen(name);
    const size_t tail = strlen(extension);
    return length >= tail && strcmp(name + length - tail, extension) == 0;
}

static int WritePpm(const char* file, const unsigned char* pixels, int width, int height) {
    FILE* out = fopen(file, "wb");
    if (out == NULL) return 0;
    const size_t bytes = (size_t)width * (size_t)height * 3;
    int written = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0 && fwrite(pixels, 1, bytes, out) == bytes;
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // because buffered bytes may reach the disk only then.
    return fclose(out) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: oneshot_stb IN OUT.ppm|OUT.png|OUT.bmp\n");
        return 2;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument asks for three channels whatever the file has, so the writers below can
    // rely on width * 3 bytes a row; `channels` receives the file's own number.
    unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
    if (pixels == NULL) {
        fprintf(stderr, "oneshot_stb: %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    // Stays zero for an unknown extension, which therefore ends in the same message and exit code
    // 1 as a failed write.
    int written = 0;
    if (EndsWith(argv[2], ".ppm")) written = WritePpm(argv[2], pixels, width, height);
    if (EndsWith(argv[2], ".png")) written = stbi_write_png(argv[2], width, height, 3, pixels, width * 3);
    if (EndsWith(argv[2], ".bmp")) written = stbi_write_bmp(argv[2], width, height, 3, pixels);
    stbi_image_free(pixels);
    if (!written) fprintf(stderr, "oneshot_stb: cannot write %s\n", argv[2]);
    return written ? 0 : 1;
}
