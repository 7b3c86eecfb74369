#!/usr/bin/python3
"""Makes resources/startup.wav, the start-up chime: 8 kHz, 8-bit mono PCM, about 4.15 seconds.

Run from anywhere:  python3 tools/assets/make_sound.py [output.wav]
Needs only the Python standard library. The output is the same on every run.

Four bell-like notes rise through a C major chord, then the chord sounds together and fades out. Each
note is a sum of slightly inharmonic partials, the higher ones dying away faster, with a short raised-cosine
attack so that no note starts with a click. The last third of a second is exact silence (sample value 128).
"""
import math
import struct
import sys
from pathlib import Path

RATE = 8000
SAMPLE_COUNT = 33208                     # 4.151 s
SOFTWARE = b"ORX asset generator make_sound.py 1.0 (start-up chime, 8 kHz)\0"
PEAK = 100                               # of the 127 steps either side of 128: headroom, no clipping
ATTACK = 0.008                           # seconds
FADE_START, FADE_END = 2.95, 3.8          # master fade-out, seconds

# (frequency ratio, relative amplitude, relative decay time) of a small glass bell
PARTIALS = [(1.0, 1.0, 1.0), (2.005, 0.32, 0.5), (2.76, 0.16, 0.33), (4.07, 0.07, 0.2), (5.40, 0.04, 0.14)]

C4, C5, E5, G5, C6 = 261.63, 523.25, 659.26, 783.99, 1046.50
# (start in seconds, fundamental in Hz, loudness, decay time in seconds)
ARPEGGIO = [(0.02, C5, 0.9, 0.7), (0.26, E5, 0.8, 0.7), (0.50, G5, 0.75, 0.7), (0.74, C6, 0.7, 0.8)]
FINAL_CHORD = [(1.10, f, loudness, 1.3)
               for f, loudness in ((C4, 0.35), (C5, 0.5), (E5, 0.4), (G5, 0.4), (C6, 0.35))]

OUTPUT = Path(__file__).resolve().parents[2] / "resources" / "startup.wav"


def add_bell(mix, start, frequency, loudness, decay):
    first = round(start * RATE)
    for n in range(first, len(mix)):
        t = (n - first) / RATE
        attack = 0.5 - 0.5 * math.cos(math.pi * t / ATTACK) if t < ATTACK else 1.0
        value = 0.0
        for ratio, amplitude, decay_share in PARTIALS:
            if frequency * ratio < 0.45 * RATE:  # partials at or above half the rate would fold back
                envelope = amplitude * math.exp(-t / (decay * decay_share))
                value += envelope * math.sin(2 * math.pi * frequency * ratio * t)
        mix[n] += loudness * attack * value


def master_fade(t):
    if t <= FADE_START:
        return 1.0
    if t >= FADE_END:
        return 0.0
    return 0.5 + 0.5 * math.cos(math.pi * (t - FADE_START) / (FADE_END - FADE_START))


def render():
    mix = [0.0] * SAMPLE_COUNT
    for note in ARPEGGIO + FINAL_CHORD:
        add_bell(mix, *note)
    scale = PEAK / max(abs(v) for v in mix)
    return bytes(128 + round(v * scale * master_fade(n / RATE)) for n, v in enumerate(mix))


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + bytes(len(body) % 2)


def wave_image(samples):
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)  # PCM, mono, 8000 bytes/s, block align 1, 8 bits
    info = chunk(b"LIST", b"INFO" + chunk(b"ISFT", SOFTWARE))
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", samples) + info
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    samples = render()
    output.write_bytes(wave_image(samples))
    print(f"{output}: {output.stat().st_size} bytes, {len(samples)} samples, {len(samples) / RATE:.3f} s")


if __name__ == "__main__":
    main()
