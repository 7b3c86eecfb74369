#!/usr/bin/python3
"""Makes resources/appicon.ico, the program icon: one 32 x 32 image in the 16 standard VGA colours.

Run from anywhere:  python3 tools/assets/make_icon.py [output.ico]
Needs only the Python standard library. The output is the same on every run.

The design is the start-up picture's emblem: a chip with a power symbol, drawn pixel by pixel below.
"""
import struct
import sys
from pathlib import Path

# The 16-colour VGA palette in its usual order, as (red, green, blue).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
       (255, 0, 255), (0, 255, 255), (255, 255, 255)]
# Letters of the drawing -> palette index; "." is transparent.
INK = {"K": 0, "y": 3, "N": 4, "Y": 11}
DRAWING = """
................................
................................
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
.......KKKKKKKKKKKKKKKKKK.......
......KKYYYYYYYYYYYYYYYYKK......
......KYYYYYYYYYYYYYYYYYyK......
..YYYYKYYKKKKKKKKKKKKKKYyKYYYY..
..yyyyKYYKNNNNNNNNNNNNKYyKyyyy..
......KYYKNNNNNYYNNNNNKYyK......
......KYYKNNNNNYYNNNNNKYyK......
..YYYYKYYKNNNYNYYNYNNNKYyKYYYY..
..yyyyKYYKNNYYNYYNYYNNKYyKyyyy..
......KYYKNYYNNYYNNYYNKYyK......
......KYYKNYYNNYYNNYYNKYyK......
..YYYYKYYKNYYNNNNNNYYNKYyKYYYY..
..yyyyKYYKNYYNNNNNNYYNKYyKyyyy..
......KYYKNNYYNNNNYYNNKYyK......
......KYYKNNNYYYYYYNNNKYyK......
..YYYYKYYKNNNNYYYYNNNNKYyKYYYY..
..yyyyKYYKKKKKKKKKKKKKKYyKyyyy..
......KYYYYYYYYYYYYYYYYYyK......
......KKyyyyyyyyyyyyyyyyKK......
.......KKKKKKKKKKKKKKKKKK.......
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
.........Yy..Yy..Yy..Yy.........
................................
................................
""".split()

OUTPUT = Path(__file__).resolve().parents[2] / "resources" / "appicon.ico"


def xor_rows():
    """4-bit colour rows, bottom row first, two pixels a byte with the left one in the high half."""
    out = bytearray()
    for line in reversed(DRAWING):
        indices = [INK.get(ch, 0) for ch in line]
        out += bytes(indices[x] << 4 | indices[x + 1] for x in range(0, 32, 2))
    return out


def and_rows():
    """1-bit mask rows, bottom row first, 1 where the icon is transparent."""
    out = bytearray()
    for line in reversed(DRAWING):
        bits = int("".join("1" if ch == "." else "0" for ch in line), 2)
        out += bits.to_bytes(4, "big")
    return out


def icon_image():
    xor, mask = xor_rows(), and_rows()
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA)
    image = header + colours + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), len(directory) + 16)
    return directory + entry + image


def main():
    assert len(DRAWING) == 32 and all(len(line) == 32 for line in DRAWING)
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    output.write_bytes(icon_image())
    print(f"{output}: {output.stat().st_size} bytes")


if __name__ == "__main__":
    main()
