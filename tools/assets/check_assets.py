#!/usr/bin/python3
"""Checks the three generated assets in resources/ byte by byte and writes PNG previews to look at.

Run from anywhere:  /usr/bin/python3 tools/assets/check_assets.py [preview-folder, default /tmp/orx-assets]
Needs Debian's python3-pil. Exits non-zero with a message at the first fault found.
"""
import struct
import sys
from pathlib import Path

from PIL import Image

RESOURCES = Path(__file__).resolve().parents[2] / "resources"
PREVIEW_SIZES = ((251, 691), (148, 432))  # as stretched on a 768-line screen, shrunk on a 480-line one


def check(condition, message):
    if not condition:
        sys.exit(f"FAULT: {message}")


def walk_rle8(bits, width, height):
    """Decodes an RLE8 stream strictly: rows of exactly `width`, no deltas, end-of-bitmap at the very end."""
    rows, row, pos = [], [], 0
    while True:
        check(pos + 2 <= len(bits), f"stream ends inside row {len(rows)}")
        count, value = bits[pos], bits[pos + 1]
        pos += 2
        if count:
            row += [value] * count
        elif value == 0:
            check(len(row) == width, f"row {len(rows)} has {len(row)} pixels")
            rows.append(row)
            row = []
        elif value == 1:
            check(not row, f"end-of-bitmap inside row {len(rows)}")
            break
        else:
            check(value >= 3, f"escape 0,{value} (delta or short absolute run) in row {len(rows)}")
            row += list(bits[pos:pos + value])
            pos += value + value % 2
        check(len(row) <= width, f"row {len(rows)} runs past {width} pixels")
    check(bits[pos - 4:pos] == b"\0\0\0\1", "the last row does not end in end-of-line, end-of-bitmap")
    check(len(rows) == height and pos == len(bits), f"{len(rows)} rows, stream ends at {pos} of {len(bits)}")
    return rows


def check_picture(previews):
    data = (RESOURCES / "picture.bmp").read_bytes()
    magic, file_size, r1, r2, off_bits = struct.unpack_from("<2sIHHI", data, 0)
    (size, width, height, planes, bit_count, compression, size_image,
     xppm, yppm, clr_used, clr_important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    check((magic, file_size, r1, r2, off_bits) == (b"BM", len(data), 0, 0, 1078), "file header")
    check((size, width, height, planes, bit_count, compression, xppm, yppm, clr_used, clr_important)
          == (40, 192, 560, 1, 8, 1, 0, 0, 256, 256), "info header")
    check(all(data[54 + 4 * i + 3] == 0 for i in range(256)), "a colour-table reserved byte is not 0")
    check(off_bits + size_image + 8 == len(data) and data[-8:] == bytes(8), "bits size or 8-byte trailer")
    rows = walk_rle8(data[off_bits:off_bits + size_image], width, height)

    image = Image.open(RESOURCES / "picture.bmp")
    image.load()
    check(image.size == (192, 560) and image.mode == "P", f"Pillow reads {image.size} {image.mode}")
    pixels = image.load()
    for y, row in enumerate(reversed(rows)):
        check([pixels[x, y] for x in range(width)] == row, f"Pillow disagrees in row {y} from the top")
    rgb = image.convert("RGB")
    for cx, cy in PREVIEW_SIZES:
        rgb.resize((cx, cy), Image.NEAREST).save(previews / f"picture_{cx}x{cy}.png")
    print(f"picture.bmp: {len(data)} bytes, biSizeImage {size_image}, {height} rows of {width} pixels")


def check_sound(previews):
    data = (RESOURCES / "startup.wav").read_bytes()
    riff, riff_size, wave, fmt, fmt_size = struct.unpack_from("<4sI4s4sI", data, 0)
    check((riff, riff_size, wave, fmt, fmt_size) == (b"RIFF", len(data) - 8, b"WAVE", b"fmt ", 16), "RIFF")
    check(struct.unpack_from("<HHIIHH", data, 20) == (1, 1, 8000, 8000, 1, 8), "fmt chunk")
    tag, count = struct.unpack_from("<4sI", data, 36)
    check(tag == b"data", "data chunk")
    samples = data[44:44 + count]
    pos = 44 + count + count % 2
    list_tag, list_size, info, isft, text_size = struct.unpack_from("<4sI4s4sI", data, pos)
    check((list_tag, info, isft) == (b"LIST", b"INFO", b"ISFT"), "LIST INFO ISFT")
    check(list_size == 12 + text_size + text_size % 2 and pos + 8 + list_size == len(data), "LIST size")
    text = data[pos + 20:pos + 20 + text_size]
    check(text.endswith(b"\0") and b"\0" not in text[:-1], "ISFT text is not zero-terminated")
    check(4.0 <= count / 8000 <= 4.2, f"{count / 8000:.3f} seconds")
    check(samples[0] == 128 and samples[-800:] == bytes([128]) * 800, "does not start and end on silence")
    peak = max(abs(s - 128) for s in samples)
    check(0 < peak < 127, f"peak {peak} clips")
    clicks = max(abs(a - b) for a, b in zip(samples, samples[1:]))
    print(f"startup.wav: {len(data)} bytes, {count} samples = {count / 8000:.3f} s, peak {peak}/127, "
          f"largest step {clicks}, ISFT {text[:-1].decode()!r} ({text_size} bytes)")


def check_icon(previews):
    data = (RESOURCES / "appicon.ico").read_bytes()
    check(struct.unpack_from("<HHH", data, 0) == (0, 1, 1), "ICONDIR")
    check(struct.unpack_from("<BBBBHHII", data, 6) == (32, 32, 16, 0, 1, 4, 744, 22), "ICONDIRENTRY")
    check(len(data) == 22 + 744, f"{len(data)} bytes")
    check(struct.unpack_from("<IiiHHIIiiII", data, 22) == (40, 32, 64, 1, 4, 0, 640, 0, 0, 0, 0), "header")
    colours = [tuple(data[62 + 4 * i:62 + 4 * i + 3][::-1]) for i in range(16)]
    xor, mask = data[126:126 + 512], data[638:638 + 128]
    preview = Image.new("RGB", (32, 32), (255, 0, 255))  # magenta where the mask leaves it transparent
    for y in range(32):
        for x in range(32):
            bottom_up = 31 - y
            transparent = mask[bottom_up * 4 + x // 8] >> (7 - x % 8) & 1
            index = xor[bottom_up * 16 + x // 2] >> (4 * (1 - x % 2)) & 15
            if not transparent:
                preview.putpixel((x, y), colours[index])
    theirs = Image.open(RESOURCES / "appicon.ico").convert("RGBA")
    check(theirs.size == (32, 32), f"Pillow reads the icon as {theirs.size}")
    for y in range(32):
        for x in range(32):
            r, g, b, a = theirs.getpixel((x, y))
            seen = (r, g, b) if a else (255, 0, 255)
            check(seen == preview.getpixel((x, y)), f"Pillow disagrees at {x},{y}")
    preview.resize((256, 256), Image.NEAREST).save(previews / "appicon_x8.png")
    print(f"appicon.ico: {len(data)} bytes")


def main():
    previews = Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/orx-assets")
    previews.mkdir(parents=True, exist_ok=True)
    for name, checker in (("picture.bmp", check_picture), ("startup.wav", check_sound),
                          ("appicon.ico", check_icon)):
        if (RESOURCES / name).exists():
            checker(previews)
        else:
            print(f"{name}: missing")
    print(f"previews in {previews}")


if __name__ == "__main__":
    main()
