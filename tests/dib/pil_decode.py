"""Decodes a BMP file with Pillow and prints its pixels, one row per line, top row first, as
six-digit hexadecimal RRGGBB values separated by spaces. Exit code 2 when Pillow is missing."""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(2)

with Image.open(sys.argv[1]) as image:
    rgb = image.convert("RGB")
    width, height = rgb.size
    for y in range(height):
        print(" ".join("%02X%02X%02X" % rgb.getpixel((x, y)) for x in range(width)))
