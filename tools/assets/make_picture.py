#!/usr/bin/python3
"""Makes resources/picture.bmp, the 192 x 560 start-up picture, as an 8-bit BMP compressed with RLE8.

Run from anywhere:  /usr/bin/python3 tools/assets/make_picture.py [output.bmp]
Needs Debian's python3-pil and fonts-dejavu-core (apt-get install python3-pil fonts-dejavu-core).
The output is the same on every run.

The picture is drawn in palette indices, not in RGB: a vertical background gradient that is constant along
each row (so a background row is a single RLE run), then a stack of layers, each one colour with its own
ramp of anti-aliasing shades blended towards the colour it lies on.
"""
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 192, 560
SUPERSAMPLE = 4          # shapes and text are drawn this much larger, then box-filtered down
SHADES_PER_LAYER = 10    # anti-aliasing steps of each layer; the last one is the full colour
BACKGROUND_SHADES = 96
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
BOLD = FONT_DIR / "DejaVuSans-Bold.ttf"
CONDENSED_BOLD = FONT_DIR / "DejaVuSansCondensed-Bold.ttf"

# Midnight blue at the top, a little lighter behind the title, nearly black at the bottom.
BACKGROUND_STOPS = [(0.0, (10, 16, 38)), (0.45, (22, 40, 78)), (1.0, (6, 10, 24))]
AMBER = (246, 172, 58)
IVORY = (246, 242, 230)
STEEL = (150, 176, 214)
FRAME = (64, 92, 140)
CHIP_BODY = (24, 34, 62)
TRACK = (30, 44, 80)

OUTPUT = Path(__file__).resolve().parents[2] / "resources" / "picture.bmp"


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def background_colour(t):
    for (t0, c0), (t1, c1) in zip(BACKGROUND_STOPS, BACKGROUND_STOPS[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return BACKGROUND_STOPS[-1][1]


def background_index(y):
    return round(y * (BACKGROUND_SHADES - 1) / (HEIGHT - 1))


class Canvas:
    """A coverage mask drawn at supersampled size; coordinates are given in picture pixels."""

    def __init__(self):
        self.image = Image.new("L", (WIDTH * SUPERSAMPLE, HEIGHT * SUPERSAMPLE), 0)
        self.draw = ImageDraw.Draw(self.image)

    def box(self, left, top, right, bottom, radius=0, outline=0):
        s = SUPERSAMPLE
        xy = (left * s, top * s, right * s - 1, bottom * s - 1)
        if outline:
            self.draw.rounded_rectangle(xy, radius * s, outline=255, width=outline * s)
        else:
            self.draw.rounded_rectangle(xy, radius * s, fill=255)

    def arc(self, cx, cy, r, start, end, width):
        s = SUPERSAMPLE
        self.draw.arc(((cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s), start, end,
                      fill=255, width=width * s)

    def text(self, words, font_file, size, top, spacing=0, embolden=0):
        """Centres a line horizontally with its ink starting at `top`; returns the ink's bottom.
        `embolden` thickens every stroke by that many supersampled pixels on each side."""
        font = ImageFont.truetype(str(font_file), size * SUPERSAMPLE)
        advances = [font.getlength(ch) + spacing * SUPERSAMPLE for ch in words]
        width = sum(advances) - spacing * SUPERSAMPLE
        ink_top, ink_bottom = font.getbbox(words)[1], font.getbbox(words)[3]
        x = (WIDTH * SUPERSAMPLE - width) / 2
        y = top * SUPERSAMPLE - ink_top
        for ch, advance in zip(words, advances):
            self.draw.text((x, y), ch, font=font, fill=255, stroke_width=embolden, stroke_fill=255)
            x += advance
        return top + (ink_bottom - ink_top) / SUPERSAMPLE

    def coverage(self):
        return self.image.reduce(SUPERSAMPLE)


def draw_frame(c):
    c.box(6, 6, WIDTH - 6, HEIGHT - 6, radius=12, outline=3)


def draw_chip_pins_and_rim(c, cx, cy, half):
    """A square chip: five pins on each side and a rim, all in one colour."""
    c.box(cx - half, cy - half, cx + half, cy + half, radius=8)
    for i in range(5):
        offset = -half + 10 + i * (2 * half - 20) / 4
        c.box(cx + offset - 3, cy - half - 11, cx + offset + 3, cy + half + 11, radius=1)
        c.box(cx - half - 11, cy + offset - 3, cx + half + 11, cy + offset + 3, radius=1)


def draw_power_symbol(c, cx, cy):
    c.arc(cx, cy, 20, -55, 235, 6)
    c.box(cx - 3, cy - 28, cx + 3, cy + 2, radius=3)


def draw_progress(c, top, segments, filled):
    """A rounded track with `filled` of its `segments` lit; returns the lit-segment canvas."""
    left, right, height = 30, WIDTH - 30, 18
    c.box(left, top, right, top + height, radius=9, outline=3)
    lit = Canvas()
    inner_left, inner_right, gap = left + 7, right - 7, 4
    step = (inner_right - inner_left + gap) / segments
    for i in range(filled):
        x = inner_left + i * step
        lit.box(round(x), top + 6, round(x + step - gap), top + height - 6, radius=1)
    return lit


def build_layers():
    """Returns (colour, colour underneath or None for the background, coverage) from bottom to top."""
    frame = Canvas()
    draw_frame(frame)

    chip_cx, chip_cy, chip_half = WIDTH // 2, 104, 44
    rim = Canvas()
    draw_chip_pins_and_rim(rim, chip_cx, chip_cy, chip_half)
    body = Canvas()
    body.box(chip_cx - chip_half + 4, chip_cy - chip_half + 4, chip_cx + chip_half - 4,
             chip_cy + chip_half - 4, radius=5)
    power = Canvas()
    draw_power_symbol(power, chip_cx, chip_cy + 4)

    title = Canvas()
    bottom = title.text("ORX", BOLD, 62, 186, spacing=2)
    number = Canvas()
    bottom = number.text("5721", BOLD, 58, bottom + 16, spacing=1)
    rule = Canvas()
    rule.box(46, round(bottom) + 22, WIDTH - 46, round(bottom) + 25, radius=1)
    subtitle = Canvas()
    bottom = subtitle.text("Runtime-Modul", CONDENSED_BOLD, 21, round(bottom) + 44, embolden=1)
    version = Canvas()
    version.text("V 1.0", BOLD, 22, round(bottom) + 16, spacing=1)

    status = Canvas()
    bottom = status.text("starting ...", BOLD, 18, 468, spacing=1, embolden=1)
    track = Canvas()
    lit = draw_progress(track, round(bottom) + 12, segments=8, filled=5)

    return [
        (FRAME, None, frame),
        (AMBER, None, rim),
        (CHIP_BODY, AMBER, body),
        (AMBER, CHIP_BODY, power),
        (IVORY, None, title),
        (AMBER, None, number),
        (AMBER, None, rule),
        (STEEL, None, subtitle),
        (STEEL, None, version),
        (STEEL, None, status),
        (FRAME, None, track),
        (AMBER, None, lit),
    ]


def compose():
    """Returns (palette of 256 RGB triples, rows of palette indices from top to bottom)."""
    palette = [background_colour(i / (BACKGROUND_SHADES - 1)) for i in range(BACKGROUND_SHADES)]
    rows = [[background_index(y)] * WIDTH for y in range(HEIGHT)]
    for colour, under, canvas in build_layers():
        mask = canvas.coverage().load()
        covered = [(x, y, mask[x, y]) for y in range(HEIGHT) for x in range(WIDTH) if mask[x, y]]
        if under is None:  # blend towards the background at the layer's mean row
            mean_row = sum(y for _, y, _ in covered) / len(covered)
            under = palette[background_index(round(mean_row))]
        base = len(palette)
        palette += [mix(under, colour, (k + 1) / SHADES_PER_LAYER) for k in range(SHADES_PER_LAYER)]
        for x, y, value in covered:
            level = round(value * SHADES_PER_LAYER / 255)
            if level:
                rows[y][x] = base + level - 1
    assert len(palette) <= 256, "too many layers for one palette"
    return palette + [(0, 0, 0)] * (256 - len(palette)), rows


def run_length(row, start):
    end = start
    while end < len(row) and end - start < 255 and row[end] == row[start]:
        end += 1
    return end - start


def encode_row(row):
    """RLE8 for one row, ending in end-of-line. Greedy: runs of three or more equal pixels become encoded
    runs; the pixels between them form absolute runs, or encoded runs when fewer than three. On this
    picture that comes within 2 % of the smallest possible stream."""
    out = bytearray()
    i = 0
    while i < len(row):
        run = run_length(row, i)
        if run >= 3:
            out += bytes((run, row[i]))
            i += run
            continue
        end = i
        while end < len(row) and end - i < 255 and run_length(row, end) < 3:
            end += run_length(row, end)
        end = min(end, i + 255)
        literal = row[i:end]
        if len(literal) >= 3:
            out += bytes((0, len(literal))) + bytes(literal) + bytes(len(literal) % 2)
        else:
            for j in range(len(literal)):
                if j == 0 or literal[j] != literal[j - 1]:
                    out += bytes((run_length(literal, j), literal[j]))
        i = end
    return out + b"\0\0"


def encode_rle8(rows_top_down):
    """The whole bit stream: bottom row first, each row ended by end-of-line, then end-of-bitmap."""
    return b"".join(encode_row(row) for row in reversed(rows_top_down)) + b"\0\1"


def bmp_image(palette, bits):
    trailer = bytes(8)
    off_bits = 14 + 40 + 4 * 256
    file_size = off_bits + len(bits) + len(trailer)
    file_header = struct.pack("<2sIHHI", b"BM", file_size, 0, 0, off_bits)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, len(bits), 0, 0, 256, 256)
    colour_table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return file_header + info_header + colour_table + bits + trailer


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    palette, rows = compose()
    bits = encode_rle8(rows)
    output.write_bytes(bmp_image(palette, bits))
    print(f"{output}: {14 + 40 + 1024 + len(bits) + 8} bytes, {len(bits)} bytes of RLE8 bits")


if __name__ == "__main__":
    main()
