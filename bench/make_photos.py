#!/usr/bin/python3
"""Writes deterministic photo-like 24-bit BMP files for the colour benchmarks: smooth gradients,
gradients under noise, and a synthetic scene (sky, sun, hills, water, grain).

usage: bench/make_photos.py OUTDIR [SIZE [EXTENSION]]   (SIZE x SIZE pixels, default 512; bmp, or
any extension Pillow writes; needs Pillow)
"""
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter


def ramp(size, angle):
    """A 0..255 grey ramp across the square, turned by `angle` degrees."""
    grey = Image.linear_gradient("L").rotate(angle, resample=Image.BICUBIC, expand=False)
    return grey.resize((size, size), Image.BICUBIC)


def gradients(size):
    red = ramp(size, 90)
    green = ramp(size, 0)
    blue = ImageChops.invert(Image.radial_gradient("L").resize((size, size), Image.BICUBIC))
    return Image.merge("RGB", (red, green, blue))


def noisy(size):
    base = gradients(size)
    grain = [Image.effect_noise((size, size), sigma) for sigma in (24, 30, 36)]
    noise = Image.merge("RGB", grain)
    # Noise is centred on 128: adding it and taking 128 off keeps the gradients' average.
    return ImageChops.add(base, noise, 1, -128)


def scene(size):
    rng = random.Random(5721)
    sky = Image.merge("RGB", (ramp(size, 0).point(lambda v: 40 + v * 150 // 255),
                              ramp(size, 0).point(lambda v: 90 + v * 120 // 255),
                              ramp(size, 0).point(lambda v: 230 - v * 60 // 255)))
    picture = sky.copy()
    draw = ImageDraw.Draw(picture)
    sun = (size * 0.7, size * 0.25, size * 0.1)
    for step in range(40, 0, -1):
        radius = sun[2] * (1 + step / 12)
        glow = 255 - step * 3
        draw.ellipse((sun[0] - radius, sun[1] - radius, sun[0] + radius, sun[1] + radius),
                     fill=(255, glow, max(0, glow - 90)))
    # Hills: layers of soft-edged shapes in greens and browns.
    for layer in range(5):
        points = [(0, size)]
        height = size * (0.45 + 0.08 * layer)
        for x in range(0, size + 32, max(1, size // 32)):
            points.append((x, height + rng.uniform(-1, 1) * size * 0.05))
        points.append((size, size))
        tone = (40 + 25 * layer + rng.randrange(20), 70 + 20 * layer + rng.randrange(30), 30 + 10 * layer)
        draw.polygon(points, fill=tone)
    picture = picture.filter(ImageFilter.GaussianBlur(max(1, size // 256)))
    # Water: the bottom fifth mirrors the sky, darker, with ripples.
    water_top = int(size * 0.8)
    reflection = sky.crop((0, 0, size, size - water_top)).transpose(Image.FLIP_TOP_BOTTOM)
    reflection = reflection.point(lambda v: v * 3 // 4)
    ripples = Image.effect_noise((size, size - water_top), 40).filter(ImageFilter.BoxBlur(2))
    reflection = Image.composite(reflection, reflection.point(lambda v: v * 7 // 8), ripples)
    picture.paste(reflection, (0, water_top))
    # Texture and grain, as a camera leaves them.
    texture = Image.effect_noise((size, size), 12).filter(ImageFilter.GaussianBlur(1))
    grain = Image.merge("RGB", [Image.effect_noise((size, size), 6) for _ in range(3)])
    picture = ImageChops.add(picture, Image.merge("RGB", [texture] * 3), 1, -128)
    return ImageChops.add(picture, grain, 1, -128)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit("\n".join(__doc__.strip().splitlines()[-2:]))
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) >= 3 else 512
    extension = sys.argv[3] if len(sys.argv) == 4 else "bmp"
    os.makedirs(out, exist_ok=True)
    for name, make in (("gradients", gradients), ("noise", noisy), ("scene", scene)):
        make(size).convert("RGB").save(os.path.join(out, name + "." + extension))


if __name__ == "__main__":
    main()
