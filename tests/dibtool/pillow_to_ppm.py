"""Decodes a BMP file with Pillow and writes its pixels as a binary PPM. Exit code 3 when Pillow
is missing, 1 when it cannot decode the file."""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)

try:
    with Image.open(sys.argv[1]) as image:
        image.convert("RGB").save(sys.argv[2], "PPM")
except Exception as error:  # any refusal of the file is a decoding failure here
    print(error, file=sys.stderr)
    sys.exit(1)
