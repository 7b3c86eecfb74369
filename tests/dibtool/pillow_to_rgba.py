"""Decodes a picture with Pillow and writes "WIDTH HEIGHT\n" and its pixels as red, green, blue,
alpha bytes. Exit code 3 when Pillow is missing, 1 when it cannot decode the file."""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(3)

try:
    with Image.open(sys.argv[1]) as image:
        rgba = image.convert("RGBA")
        with open(sys.argv[2], "wb") as out:
            out.write(b"%d %d\n" % rgba.size + rgba.tobytes())
except Exception as error:  # any refusal of the file is a decoding failure here
    print(error, file=sys.stderr)
    sys.exit(1)
