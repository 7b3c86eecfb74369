#!/usr/bin/python3
"""Tests of the end-to-end tests' own compositor (wayland.py), with a client of its own: a screenshot
holds the client's pixels exactly, at the output's size, but for the pointer's corner; and a click
lands on the output where it was asked, although weston's x11 backend moves its pointer by how far
the X pointer moved rather than to where it is.

usage: wayland_test.py --client PATH [unittest arguments]
Exits with 77 (skipped) when weston, Xvfb or the tools are not installed."""

import argparse
import os
import select
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland  # noqa: E402
from desktop import Image, Processes, run_test_cases, wait_until  # noqa: E402
from wayland import POINTER_CORNER, Compositor  # noqa: E402

SHOW_SECONDS = 15   # for the client's window to show
CLICK_SECONDS = 10  # for the client to report a click

OPTIONS = argparse.Namespace()


def client_pattern(width, height):
    """What the test client paints (wayland_test_client.c)."""
    return Image(width, height, [(x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) << 4 | (y >> 8)) & 0xFF
                                 for y in range(height) for x in range(width)])


class CompositorFixture(unittest.TestCase):
    def setUp(self):
        self.processes = Processes()
        self.addCleanup(self.processes.end_all)

    def start_client(self, compositor):
        client = self.processes.start([OPTIONS.client], env=compositor.env(SDL_VIDEODRIVER="wayland"),
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(client.stdout.close)
        pattern = client_pattern(compositor.width, compositor.height)
        wait_until(lambda: client.poll() is None and compositor.shows(pattern), SHOW_SECONDS,
                   "the client's window did not show")
        return client, pattern

    def test_a_screenshot_holds_the_client_s_pixels_but_for_the_pointer(self):
        for width, height in ((1024, 768), (1366, 767)):
            with self.subTest(output=f"{width}x{height}"):
                compositor = Compositor(self.processes, width, height)
                _, pattern = self.start_client(compositor)
                shot = compositor.screenshot()
                differing = {(x, y) for y in range(height) for x in range(width) if shot.at(x, y) != pattern.at(x, y)}
                # The pointer's sprite is there, and only in the corner left out.
                self.assertTrue(differing, "no pointer in the screenshot: is the corner still needed?")
                self.assertTrue(all(x >= width - POINTER_CORNER and y >= height - POINTER_CORNER for x, y in differing),
                                f"pixels differ outside the pointer's corner: {sorted(differing)[:10]}")
                self.processes.end_all()

    def test_a_click_lands_where_it_was_asked(self):
        compositor = Compositor(self.processes, 800, 600)
        client, _ = self.start_client(compositor)
        for x, y in ((20, 20), (799, 0), (0, 599), (400, 300), (400, 300)):
            with self.subTest(at=(x, y)):
                compositor.click(x, y)
                self.assertEqual(self.next_line(client), f"click {x} {y}")

    def next_line(self, process):
        deadline = time.monotonic() + CLICK_SECONDS
        while time.monotonic() < deadline:
            if select.select([process.stdout], [], [], 0.1)[0]:
                return process.stdout.readline().strip()
        self.fail(f"the client reported no click within {CLICK_SECONDS} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client", required=True)
    options, rest = parser.parse_known_args()
    vars(OPTIONS).update(vars(options))
    return run_test_cases(wayland.TOOLS, rest, wayland.MISSING_PACKAGES)


if __name__ == "__main__":
    sys.exit(main())
