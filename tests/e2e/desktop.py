"""A desktop to run the program on: Xvfb on a free display with openbox, screenshots of its root
window, and processes that are always ended by their id."""

import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

# Every wait is bounded; these are the bounds.
SERVER_START_SECONDS = 10
PROCESS_END_SECONDS = 5


class Processes:
    """The processes a test starts, each ended by its id when the test is over, passed or not."""

    def __init__(self):
        self._started = []

    def start(self, args, **options):
        process = subprocess.Popen(args, **options)
        self._started.append(process)
        return process

    def end_all(self):
        for process in reversed(self._started):
            end_process(process)
        self._started.clear()


def end_process(process):
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(PROCESS_END_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(PROCESS_END_SECONDS)


def _read_display_number(fd):
    # Xvfb writes the number and the newline separately: read up to the newline.
    text = b""
    deadline = time.monotonic() + SERVER_START_SECONDS
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError("Xvfb did not say which display it took")
        chunk = os.read(fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb ended before it took a display")
        text += chunk
    return int(text)


class Desktop:
    """Xvfb (white root window, so that a missing backdrop shows) and openbox on a free display."""

    def __init__(self, processes, width, height):
        self.width = width
        self.height = height
        read_end, write_end = os.pipe()
        try:
            self.server = processes.start(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-wr"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            self.display = f":{_read_display_number(read_end)}"
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.window_manager = processes.start(["openbox", "--sm-disable"], env=self.env(),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait_for_window_manager()

    def env(self, **extra):
        env = {key: value for key, value in os.environ.items() if not key.startswith(("SDL_", "P16_"))}
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def run(self, args, timeout=10):
        return subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=timeout)

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + SERVER_START_SECONDS
        while time.monotonic() < deadline:
            if subprocess.run(["wmctrl", "-m"], env=self.env(), capture_output=True, timeout=5).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not come up")

    def screenshot(self):
        """The root window as ImageMagick's import takes it."""
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(), capture_output=True,
                             timeout=10, check=True).stdout
        return Image.from_ppm(ppm)

    def quick_screenshot(self):
        """The root window through xwd, several times faster than import: for polling."""
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), capture_output=True, timeout=10,
                             check=True).stdout
        return Image.from_xwd(xwd)

    def save_png(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), timeout=10, check=True)

    def active_window(self):
        result = self.run(["xdotool", "getactivewindow"], timeout=5)
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else 0

    def windows_of_class(self, name):
        result = self.run(["xdotool", "search", "--onlyvisible", "--class", name], timeout=5)
        return [int(line) for line in result.stdout.split()]

    def windows_of(self, pid):
        result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], timeout=5)
        return [int(line) for line in result.stdout.split()]


class Image:
    """Pixels as 0xRRGGBB, rows top first."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def region(self, left, top, right, bottom):
        return [self.pixels[y * self.width + x] for y in range(top, bottom) for x in range(left, right)]

    def bounding_box(self, differs):
        """(left, top, right, bottom) around the pixels for which differs(pixel) holds, or None."""
        xs, ys = [], []
        for y in range(self.height):
            row = self.pixels[y * self.width:(y + 1) * self.width]
            hits = [x for x, pixel in enumerate(row) if differs(pixel)]
            if hits:
                xs += [hits[0], hits[-1]]
                ys.append(y)
        if not ys:
            return None
        return min(xs), ys[0], max(xs) + 1, ys[-1] + 1

    @staticmethod
    def from_ppm(data):
        # "P6" width height maxval, each followed by one whitespace, then RGB triples.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        at += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        rgb = data[at:at + width * height * 3]
        pixels = [rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2] for i in range(0, len(rgb), 3)]
        return Image(width, height, pixels)

    @staticmethod
    def from_xwd(data):
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
        if bits_per_pixel != 32:
            raise ValueError("expected 32 bits per pixel")
        at = header_size + colours * 12
        order = "<" if byte_order == 0 else ">"
        pixels = []
        for y in range(height):
            row = data[at + y * bytes_per_line:at + y * bytes_per_line + width * 4]
            pixels += [value & 0xFFFFFF for value in struct.unpack(f"{order}{width}I", row)]
        return Image(width, height, pixels)


# The exit code with which CTest counts a script's cases as skipped.
SKIPPED = 77


def run_test_cases(tools, argv):
    """Runs the calling script's test cases, or skips them all when a desktop tool is missing."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"skipped: the desktop tools are not installed ({', '.join(missing)}); scripts/run-tests installs them")
        return SKIPPED
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + argv, exit=False)
    return 0 if program.result.wasSuccessful() else 1
