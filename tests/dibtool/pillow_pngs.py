"""Writes PNG files of every colour type and sample depth with Pillow (ImageMagick for 16-bit RGB
and interlacing), each beside a binary PPM of the pixels a reader must see: alpha dropped,
16-bit samples by their high byte. Usage: pillow_pngs.py DIR. Exit code 3 without Pillow."""
import os
import struct
import subprocess
import sys
import zlib

try:
    from PIL import Image
except ImportError:
    sys.exit(3)

WIDTH, HEIGHT = 37, 23  # odd sizes put pixels against the ends of bytes and rows


def picture():
    image = Image.new("RGB", (WIDTH, HEIGHT))
    seed = 12345
    for y in range(HEIGHT):
        for x in range(WIDTH):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            if x < WIDTH // 2:
                image.putpixel((x, y), (x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256))
            else:
                image.putpixel((x, y), ((seed >> 8) & 255, (seed >> 16) & 255, (seed >> 24) & 255))
    return image


def save(out, name, image, expected, **options):
    image.save(os.path.join(out, name + ".png"), **options)
    expected.convert("RGB").save(os.path.join(out, name + ".ppm"))


def write_grey_png(path, image, bits):
    """A grey PNG of 2 or 4 bits a sample, which neither Pillow nor ImageMagick writes."""
    levels = (1 << bits) - 1
    rows = b""
    for y in range(image.height):
        value, filled, row = 0, 0, bytearray([0])  # filter type 0
        for x in range(image.width):
            value = (value << bits) | round(image.getpixel((x, y)) * levels / 255)
            filled += bits
            if filled == 8:
                row.append(value)
                value, filled = 0, 0
        if filled:
            row.append(value << (8 - filled))
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", image.width, image.height, bits, 0, 0, 0, 0)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                  chunk(b"IEND", b""))


def magick(out, source, target, *options):
    subprocess.run(["convert", os.path.join(out, source), *options, os.path.join(out, target)], check=True)


def main(out):
    rgb = picture()
    save(out, "rgb8", rgb, rgb)
    rgba = rgb.copy()
    rgba.putalpha(Image.linear_gradient("L").resize(rgb.size))
    save(out, "rgba8", rgba, rgb)
    for colours, bits in ((2, 1), (4, 2), (16, 4), (200, 8)):
        indexed = rgb.quantize(colours)
        save(out, "pal%d" % bits, indexed, indexed, bits=bits)
    grey = rgb.convert("L")
    save(out, "grey8", grey, grey)
    save(out, "grey1", rgb.convert("1"), rgb.convert("1"))
    for bits in (2, 4):
        levels = (1 << bits) - 1
        stepped = grey.point(lambda v: round(v * levels / 255) * 255 // levels)
        write_grey_png(os.path.join(out, "grey%d.png" % bits), stepped, bits)
        stepped.convert("RGB").save(os.path.join(out, "grey%d.ppm" % bits))
    grey_alpha = grey.copy()
    grey_alpha.putalpha(128)
    save(out, "greyalpha8", grey_alpha, grey)
    wide = Image.new("I;16", rgb.size)
    wide.putdata([v * 256 + v % 7 * 30 for v in grey.getdata()])  # the high byte is v
    save(out, "grey16", wide, grey)
    # What Pillow does not write: 2- and 4-bit grey (above), 16-bit RGB, interlacing.
    rgb.save(os.path.join(out, "rgb16.ppm"))
    magick(out, "rgb8.png", "rgb16.png", "-define", "png:bit-depth=16", "-define", "png:color-type=2")
    rgb.save(os.path.join(out, "rgb8-interlaced.ppm"))
    magick(out, "rgb8.png", "rgb8-interlaced.png", "-interlace", "PNG")



main(sys.argv[1])
