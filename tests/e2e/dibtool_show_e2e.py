#!/usr/bin/python3
"""End-to-end test of `dibtool show` as a user runs it: on Xvfb with openbox and SDL's x11 video
driver, the window shows the bitmap at the zoom and the window manager's close ends the run. The
tests' dibtool exits with 3 when a run leaves platform handles or locks behind.

usage: dibtool_show_e2e.py --dibtool PATH [unittest arguments]
Exits with 77 (skipped) when Xvfb or the desktop tools are not installed."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Processes, run_test_cases  # noqa: E402

TOOLS = ["Xvfb", "openbox", "xdotool", "wmctrl", "xlogo", "import"]
WINDOW_LIMIT_SECONDS = 5  # from start to the bitmap on the screen
CLOSE_LIMIT_SECONDS = 3   # from the window manager's close to the end of the run
WHITE = 0xFFFFFF
BLACK = 0x000000
ZOOM = 3

OPTIONS = argparse.Namespace()


def colour_at(x, y):
    """The test bitmap's pixel (x, y), top row first: neither white nor black anywhere."""
    return (40 + 30 * x) << 16 | (60 + 40 * y) << 8 | (100 + 20 * (x + y))


def write_bmp(path, width, height):
    """A bottom-up 24-bit BI_RGB BMP of colour_at's pixels."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(struct.pack("<BBB", colour_at(x, y) & 0xFF, colour_at(x, y) >> 8 & 0xFF, colour_at(x, y) >> 16)
                       for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as bmp:
        bmp.write(header + info + rows)


def write_alpha_bmp(path, width, height, alpha):
    """A bottom-up 32-bit BI_BITFIELDS BMP with a V5 header and the alpha mask, of colour_at's
    pixels at `alpha`."""
    rows = b"".join(struct.pack("<I", alpha << 24 | colour_at(x, y)) for y in reversed(range(height))
                    for x in range(width))
    info = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, len(rows), 0, 0, 0, 0)
    info += struct.pack("<IIII4s", 0xFF0000, 0xFF00, 0xFF, 0xFF000000, b"BGRs") + bytes(48)
    info += struct.pack("<IIII", 4, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as bmp:
        bmp.write(header + info + rows)


def over(colour, alpha, background):
    """`colour` at `alpha` composited over `background`, channel by channel, rounded."""
    blended = 0
    for shift in (16, 8, 0):
        top, bottom = colour >> shift & 0xFF, background >> shift & 0xFF
        blended |= (top * alpha + bottom * (255 - alpha) + 127) // 255 << shift
    return blended


class DibtoolShow(unittest.TestCase):
    def setUp(self):
        self.processes = Processes()
        self.work = tempfile.mkdtemp(prefix="orx-e2e-show-")

    def tearDown(self):
        self.processes.end_all()
        shutil.rmtree(self.work, ignore_errors=True)

    def wait_for_window(self, desktop, width, height):
        """The screenshot once a window of the outer size is on the white root, or None."""
        deadline = time.monotonic() + WINDOW_LIMIT_SECONDS
        while time.monotonic() < deadline:
            shot = desktop.screenshot()
            box = shot.bounding_box(lambda pixel: pixel != WHITE)
            if box is not None and (box[2] - box[0], box[3] - box[1]) == (width, height):
                return shot, box
            time.sleep(0.02)
        return None, None

    def test_window_shows_the_bitmap_at_the_zoom_until_the_window_manager_closes_it(self):
        width, height = 6, 4
        bmp = os.path.join(self.work, "small.bmp")
        write_bmp(bmp, width, height)
        desktop = Desktop(self.processes, 640, 480)
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        env = desktop.env(SDL_VIDEODRIVER="x11", XDG_RUNTIME_DIR=runtime)
        program = self.processes.start([OPTIONS.dibtool, "show", bmp, "--zoom", str(ZOOM)], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        shot, box = self.wait_for_window(desktop, width * ZOOM + 2, height * ZOOM + 2)
        self.assertIsNotNone(shot, "the window never showed at the bitmap's size times the zoom")
        left, top, right, bottom = box
        # A one-pixel black border around the bitmap, each pixel a ZOOM x ZOOM square.
        self.assertEqual({shot.at(x, y) for x in range(left, right) for y in (top, bottom - 1)}, {BLACK})
        self.assertEqual({shot.at(x, y) for y in range(top, bottom) for x in (left, right - 1)}, {BLACK})
        wrong = [(x, y) for y in range(height * ZOOM) for x in range(width * ZOOM)
                 if shot.at(left + 1 + x, top + 1 + y) != colour_at(x // ZOOM, y // ZOOM)]
        self.assertEqual(wrong, [], "pixels that differ from the bitmap's")

        windows = desktop.windows_of(program.pid)
        self.assertEqual(len(windows), 1, "one window")
        self.assertEqual(program.poll(), None, "the run ended before it was closed")
        closed = time.monotonic()
        self.assertEqual(desktop.run(["wmctrl", "-i", "-c", str(windows[0])]).returncode, 0)
        try:
            out, errors = program.communicate(timeout=CLOSE_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f"the run did not end within {CLOSE_LIMIT_SECONDS} s of the close")
        self.assertEqual(program.returncode, 0, errors)
        self.assertLess(time.monotonic() - closed, CLOSE_LIMIT_SECONDS)
        self.assertEqual((out, errors), ("", ""))
        self.assertTrue(desktop.screen_clears(), "a window was left on the screen")

    def test_alpha_is_composited_over_the_background_or_dropped_with_a_note(self):
        width, height, alpha = 5, 3, 96
        bmp = os.path.join(self.work, "alpha.bmp")
        write_alpha_bmp(bmp, width, height, alpha)
        desktop = Desktop(self.processes, 640, 480)
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        env = desktop.env(SDL_VIDEODRIVER="x11", XDG_RUNTIME_DIR=runtime)
        background = 0x2040C0
        for options, expected, note in (
                (["--background", "#2040c0"], lambda x, y: over(colour_at(x, y), alpha, background), ""),
                ([], colour_at, bmp + ": its alpha is dropped in the window")):
            with self.subTest(options=options):
                program = self.processes.start([OPTIONS.dibtool, "show", bmp, "--zoom", str(ZOOM)] + options,
                                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                shot, box = self.wait_for_window(desktop, width * ZOOM + 2, height * ZOOM + 2)
                self.assertIsNotNone(shot, "the window never showed at the bitmap's size times the zoom")
                left, top = box[0], box[1]
                wrong = [(x, y) for y in range(height * ZOOM) for x in range(width * ZOOM)
                         if shot.at(left + 1 + x, top + 1 + y) != expected(x // ZOOM, y // ZOOM)]
                self.assertEqual(wrong, [], "pixels that differ from the picture's")
                windows = desktop.windows_of(program.pid)
                self.assertEqual(desktop.run(["wmctrl", "-i", "-c", str(windows[0])]).returncode, 0)
                out, errors = program.communicate(timeout=CLOSE_LIMIT_SECONDS)
                self.assertEqual(program.returncode, 0, errors)
                self.assertIn(note, errors)
                if not note:
                    self.assertEqual(errors, "")
                self.assertTrue(desktop.screen_clears(), "a window was left on the screen")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dibtool", required=True)
    options, rest = parser.parse_known_args()
    vars(OPTIONS).update(vars(options))
    return run_test_cases(TOOLS, rest)


if __name__ == "__main__":
    sys.exit(main())
