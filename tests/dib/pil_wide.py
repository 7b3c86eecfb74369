"""Makes the wide test pictures with Pillow and decodes BMP files with it.

  make-photo PATH WIDTH HEIGHT   a 24-bit picture of 40 x 40 tiles, each one of the 16 standard
                                 colours (neighbours differ) shaded by a few steps per pixel
  make-indexed PATH WIDTH HEIGHT BITS   a 1- or 8-bit picture of runs of every length up to 300
  pixels PATH OUT                the file's pixels as RGB bytes, top row first, into OUT
Exit code 2 when Pillow is missing."""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(2)

STANDARD = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
            (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
            (255, 0, 255), (0, 255, 255), (255, 255, 255)]
TILE = 40


def shade(channel, step):
    return channel - step if channel >= 128 else channel + step


def make_photo(path, width, height):
    # One tile row of pixels for each base colour and row within the tile, joined into rows.
    segments = {}
    for base in range(16):
        for inner_y in range(TILE):
            red, green, blue = STANDARD[base]
            segment = bytearray()
            for inner_x in range(TILE):
                segment += bytes((shade(red, inner_x // 4), shade(green, inner_y // 4),
                                  shade(blue, (inner_x + inner_y) // 8)))
            segments[base, inner_y] = bytes(segment)
    tiles_across = (width + TILE - 1) // TILE
    data = bytearray()
    for y in range(height):
        row = b"".join(segments[(tile * 5 + (y // TILE) * 3) % 16, y % TILE] for tile in range(tiles_across))
        data += row[:3 * width]
    Image.frombytes("RGB", (width, height), bytes(data)).save(path, "BMP")


def make_indexed(path, width, height, bits):
    colours = 1 << bits
    data = bytearray()
    for y in range(height):
        run = 1 + (y * 37) % 300
        data += bytes(((x // run) * 7 + y) % colours for x in range(width))
    if bits == 1:
        Image.frombytes("L", (width, height), bytes(v * 255 for v in data)).convert("1").save(path, "BMP")
        return
    image = Image.frombytes("P", (width, height), bytes(data))
    image.putpalette([channel for i in range(256) for channel in ((i * 53) % 256, (i * 101) % 256, 255 - i)])
    image.save(path, "BMP")


def pixels(path, out):
    with Image.open(path) as image:
        with open(out, "wb") as file:
            file.write(image.convert("RGB").tobytes())


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "make-photo":
        make_photo(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "make-indexed":
        make_indexed(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif command == "pixels":
        pixels(sys.argv[2], sys.argv[3])
    else:
        sys.exit(1)
