"""A desktop to run the program on: an X server on a free display at a depth (Xvfb, or Xorg's dummy
driver for several RandR outputs), with a window manager (openbox, xfwm4 with the Xfce panel, icewm
with its taskbar, fvwm, or none), optionally split into RandR monitors or given Xinerama heads;
screenshots of its root window; and processes that are always ended by their id."""

import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from typing import NamedTuple

try:
    import Xlib.X  # Debian's python3-xlib: without it, run_test_cases skips the tests
    import Xlib.Xatom
    import Xlib.Xutil
    import Xlib.display
    import Xlib.error
except ImportError:
    Xlib = None

# Every wait is bounded; these are the bounds.
SERVER_START_SECONDS = 30
SERVER_STARTS = 10  # display numbers tried (see start_server)
PROCESS_END_SECONDS = 5
SCREEN_CLEARS_SECONDS = 10  # for the window manager to take down the frames of windows that have gone

ROOT_WHITE = 0xFFFFFF  # the root window's colour (-wr)


class Processes:
    """The processes a test starts, each ended by its id when the test is over, passed or not, and
    the temporary directories they work in, removed once they have ended."""

    def __init__(self):
        self._started = []
        self._directories = []

    def start(self, args, **options):
        process = subprocess.Popen(args, **options)
        self._started.append(process)
        return process

    def directory(self, prefix):
        """A new temporary directory's path, kept until end_all."""
        directory = tempfile.TemporaryDirectory(prefix=prefix)
        self._directories.append(directory)
        return directory.name

    def end_all(self):
        for process in reversed(self._started):
            end_process(process)
        self._started.clear()
        for directory in self._directories:
            directory.cleanup()
        self._directories.clear()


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
    # Xvfb (Xorg too) writes the number and the newline separately: read up to the newline.
    text = b""
    deadline = time.monotonic() + SERVER_START_SECONDS
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError("the X server did not say which display it took")
        chunk = os.read(fd, 16)
        if not chunk:
            raise RuntimeError("the X server ended before it took a display")
        text += chunk
    return int(text)


# The window class of each window manager's panel, which draws itself (a clock, a window list).
PANEL_CLASSES = {"xfwm4": "xfce4-panel", "icewm": "TaskBar"}

# The window managers a desktop can have, and the tools each needs.
WINDOW_MANAGERS = {
    "openbox": ["openbox"],
    "xfwm4": ["xfwm4", "xfce4-panel", "dbus-daemon"],
    "icewm": ["icewm"],
    "fvwm": ["fvwm"],
    "none": [],
}

# fvwm's configuration in the tests. Debian's default one paints a picture on the root window (which
# the tests need white), maps a banner over everything for its first seconds, keeps a panel with a
# clock at the right edge and builds its menus through a script as it starts: none of that is kept.
# Its focus and placement styles are; everything else is fvwm's own default, among it that fvwm
# ignores the EWMH stacking hints (_NET_WM_STATE_ABOVE), which a user must turn on with the style
# EWMHUseStackingOrderHints.
FVWM_CONFIG = """Style * SloppyFocus, MouseFocusClickRaises
Style * MinOverlapPlacement, GrabFocusOff, !UsePPosition
"""


def wait_until(condition, seconds, what):
    """Polls `condition` until it gives something true, which it returns; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {seconds} s")
        time.sleep(0.02)


def start_server(processes, arguments):
    """An X server (`arguments`: its program and options) on a display number of its own, drawn at
    random from a wide range rather than left to -displayfd (which takes the lowest free one), so
    that no client of an ended test can reach a new desktop. A number in use is given up for
    another."""
    numbers = random.SystemRandom()
    for _ in range(SERVER_STARTS):
        number = numbers.randrange(100, 30000)
        read_end, write_end = os.pipe()
        try:
            server = processes.start([arguments[0], f":{number}", "-displayfd", str(write_end), *arguments[1:]],
                                     pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = None
            taken = _read_display_number(read_end)
        except RuntimeError:
            taken = None  # the number was in use: the server ended without taking it
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if taken == number:
            return server, f":{number}"
        end_process(server)
    raise RuntimeError(f"no {arguments[0]} took a display number in {SERVER_STARTS} starts")


class Monitor(NamedTuple):
    """A RandR monitor of the screen's, at x, y on it."""
    width: int
    height: int
    x: int
    y: int
    primary: bool = False


def xvfb_arguments(width, height, depth=24, heads=(), randr=True):
    """Xvfb's program and options for a screen of that size and depth (see Desktop)."""
    # -noreset: an X server resets when its last client leaves, which closes every connection still
    # being set up and drops the monitors a client set. The desktop's own short-lived clients
    # (xrandr, the polls for the window manager) come and go while the window manager connects, so
    # it was dropped now and then ("Failed to open the display"); and with no window manager to stay
    # connected, the monitors went before the program ran.
    arguments = ["Xvfb", "-screen", "0", f"{width}x{height}x{depth}", "-nolisten", "tcp", "-wr", "-noreset"]
    for number, (head_width, head_height) in enumerate(heads, start=1):
        arguments += ["-screen", str(number), f"{head_width}x{head_height}x{depth}"]
    if heads:
        arguments.append("+xinerama")
    if not randr:
        arguments += ["-extension", "RANDR"]
    return arguments


# Xorg's dummy driver: a framebuffer in memory with sixteen RandR outputs (DUMMY0 to DUMMY15), each
# on a CRTC of its own, as graphics hardware has them. No input devices are looked for.
DUMMY_CONFIG = """Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam {video_ram}
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    DefaultDepth {depth}
    SubSection "Display"
        Depth {depth}
        Virtual {width} {height}
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
EndSection
"""


def _xorg_dummy(width, height, depth, directory):
    config = os.path.join(directory, "xorg.conf")
    with open(config, "w") as file:
        file.write(DUMMY_CONFIG.format(width=width, height=height, depth=depth,
                                       video_ram=(width * height * 4 + 1023) // 1024 + 1024))
    # The server shares the console's terminal instead of switching to one of its own.
    return ["Xorg", "-config", config, "-logfile", os.path.join(directory, "xorg.log"), "-noreset", "-nolisten",
            "tcp", "-wr", "-novtswitch", "-sharevts", "-keeptty"]


class Desktop:
    """A white root window (so that a missing backdrop shows) and a window manager on a free
    display. On Xvfb: `monitors` splits the screen into RandR monitors (Monitor) that have no
    outputs, as `xrandr --setmonitor` makes them; `heads` adds further screens of those sizes (width,
    height) as Xinerama heads; `randr=False` leaves RandR out. `outputs` instead runs Xorg's dummy
    driver (run as root), each Monitor lit as an output with a CRTC, the way monitors are plugged in."""

    def __init__(self, processes, width, height, depth=24, window_manager="openbox", monitors=(), heads=(),
                 randr=True, outputs=()):
        # The root window's size: it spans every head.
        self.width = max([width] + [head[0] for head in heads])
        self.height = max([height] + [head[1] for head in heads])
        self.processes = processes
        self.window_manager = window_manager
        if outputs:
            arguments = _xorg_dummy(width, height, depth, processes.directory("orx-xorg-"))
        else:
            arguments = xvfb_arguments(width, height, depth, heads, randr)
        self.server, self.display = start_server(processes, arguments)
        self._set_monitors(monitors)
        self._light_outputs(outputs)
        self.session_bus = None
        getattr(self, f"_start_{window_manager}")()

    def _set_monitors(self, monitors):
        # The first takes the screen's one output, as when one display is split: the monitor
        # that RandR makes of an output nobody has claimed would otherwise span the whole screen.
        for index, monitor in enumerate(monitors):
            name = ("*" if monitor.primary else "") + f"part{index}"
            geometry = f"{monitor.width}/300x{monitor.height}/200+{monitor.x}+{monitor.y}"
            self._xrandr("--setmonitor", name, geometry, "screen" if index == 0 else "none")
        self._check_monitors([f"part{index}" for index in range(len(monitors))])

    def _light_outputs(self, outputs):
        """Each of `outputs` on DUMMY0, DUMMY1, ... in turn, at a mode of its size; the others dark."""
        if not outputs:
            return
        layout = ["--fb", f"{self.width}x{self.height}"]
        if not any(output.primary for output in outputs):
            layout.append("--noprimary")
        for index, output in enumerate(outputs):
            mode = f"{output.width}x{output.height}_{index}"
            # Timings only need to be consistent: nothing scans them out.
            self._xrandr("--newmode", mode, "60", str(output.width), str(output.width + 8), str(output.width + 16),
                         str(output.width + 24), str(output.height), str(output.height + 1),
                         str(output.height + 2), str(output.height + 3))
            self._xrandr("--addmode", f"DUMMY{index}", mode)
            layout += ["--output", f"DUMMY{index}", "--mode", mode, "--pos", f"{output.x}x{output.y}"]
            if output.primary:
                layout.append("--primary")
        self._xrandr(*layout)
        self._check_monitors([f"DUMMY{index}" for index in range(len(outputs))])

    def _xrandr(self, *arguments):
        result = self.run(["xrandr", *arguments])
        if result.returncode != 0:
            raise RuntimeError(f"xrandr {' '.join(arguments)}: {result.stderr.strip()}")

    def _check_monitors(self, names):
        listed = self.monitors() if names else []
        if sorted(listed) != sorted(names):
            raise RuntimeError(f"the X server keeps the monitors {listed}, not {names}")

    def monitors(self):
        """The names of the RandR monitors, as xrandr lists them."""
        listed = self.run(["xrandr", "--listmonitors"]).stdout.splitlines()[1:]
        return [line.split()[1].lstrip("+*") for line in listed]

    def _quiet(self, args, **extra):
        return self.processes.start(args, env=self.env(**extra), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _start_openbox(self):
        self._quiet(["openbox", "--sm-disable"])
        self._wait_for_window_manager()

    def _start_icewm(self):
        self._quiet(["icewm"])
        self._wait_for_window_manager()
        wait_until(lambda: self.windows_of_class("TaskBar"), SERVER_START_SECONDS, "icewm's taskbar did not show")

    def _start_fvwm(self):
        # fvwm keeps its state in a directory of the user's (~/.fvwm): one of the desktop's own.
        self._fvwm_directory = tempfile.TemporaryDirectory(prefix="orx-fvwm-")
        config = os.path.join(self._fvwm_directory.name, "config")
        with open(config, "w") as file:
            file.write(FVWM_CONFIG)
        self._quiet(["fvwm", "-f", config], FVWM_USERDIR=self._fvwm_directory.name)
        self._wait_for_window_manager()

    def _start_xfwm4(self):
        # The panel talks to xfwm4 and its own plugins over a session bus of its own.
        bus = self.processes.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.session_bus = bus.stdout.readline().strip()
        self._quiet(["xfwm4", "--compositor=off"], DBUS_SESSION_BUS_ADDRESS=self.session_bus)
        self._wait_for_window_manager()
        self._quiet(["xfce4-panel"], DBUS_SESSION_BUS_ADDRESS=self.session_bus)
        wait_until(lambda: self.windows_of_class("xfce4-panel"), SERVER_START_SECONDS, "the Xfce panel did not show")

    def _start_none(self):
        pass

    def env(self, **extra):
        env = {key: value for key, value in os.environ.items() if not key.startswith(("SDL_", "P16_"))}
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def run(self, args, timeout=10):
        return subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=timeout)

    def _wait_for_window_manager(self):
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=self.env(), capture_output=True, timeout=5).returncode == 0,
                   SERVER_START_SECONDS, "the window manager did not come up")
        self._wait_until_window_manager_maps()

    def _wait_until_window_manager_maps(self):
        """A window manager names itself on the root window before its event loop runs: openbox, for one,
        then sleeps on the requests that came meanwhile until some later event reaches it, so a window
        mapped in that gap stays unmapped. Ready is when a window of our own gets mapped, with the window
        manager nudged (a switch to the desktop it is on) as long as it is not."""
        probe = self.processes.start(["xlogo", "-name", "desktop-probe"], env=self.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        def probe_mapped():
            self.run(["wmctrl", "-s", "0"], timeout=5)
            return probe.poll() is None and self._probe_windows()

        wait_until(probe_mapped, SERVER_START_SECONDS, "the window manager mapped no window")
        end_process(probe)
        wait_until(lambda: not self._probe_windows(), SERVER_START_SECONDS, "the probe window stayed")

    def _probe_windows(self):
        found = self.run(["xdotool", "search", "--onlyvisible", "--classname", "desktop-probe"], timeout=5)
        return found.stdout.split()

    def screenshot(self):
        """The root window as ImageMagick's import takes it."""
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env(), capture_output=True,
                             timeout=10, check=True).stdout
        return Image.from_ppm(ppm)

    def quick_screenshot(self):
        """The screen as the server holds it, in one GetImage of the root window, several times faster
        than import: for polling. (xwd walks the window tree and reads each window of another visual
        than the root's, as SDL's DirectColor ones are, by a request of its own: it fails when one of
        them goes away meanwhile, as a run's windows do when it ends.)"""
        connection = Xlib.display.Display(self.display)
        try:
            screen = connection.screen()
            image = screen.root.get_image(0, 0, screen.width_in_pixels, screen.height_in_pixels, Xlib.X.ZPixmap,
                                          0xFFFFFFFF)
            visual = next(visual for depth in screen.allowed_depths for visual in depth.visuals
                          if visual.visual_id == image.visual)
            bits_per_pixel = next(format.bits_per_pixel for format in connection.display.info.pixmap_formats
                                  if format.depth == image.depth)
            return Image.from_z_pixmap(screen.width_in_pixels, screen.height_in_pixels, image.data, bits_per_pixel,
                                       connection.display.info.image_byte_order,
                                       (visual.red_mask, visual.green_mask, visual.blue_mask))
        finally:
            connection.close()

    def shows(self, expected):
        """Whether the screen shows the image `expected` now, as a screen of its depth shows it."""
        shot = self.quick_screenshot()
        return shot.pixels == expected.reduced_to(shot.channel_bits).pixels

    def screen_clears(self, seconds=SCREEN_CLEARS_SECONDS):
        """Whether the screen comes to show the white root alone. A run's windows go with it, but the
        window manager takes down the frames around them in its own time, and the pixels stay until
        it does."""
        deadline = time.monotonic() + seconds
        while set(self.quick_screenshot().pixels) != {ROOT_WHITE}:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def save_png(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), timeout=10, check=True)

    def focused_window(self):
        """The window with the input focus, as the X server has it (no window manager needed)."""
        result = self.run(["xdotool", "getwindowfocus", "-f"], timeout=5)
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else 0

    def windows_of_class(self, name):
        result = self.run(["xdotool", "search", "--onlyvisible", "--class", name], timeout=5)
        return [int(line) for line in result.stdout.split()]

    def panels(self):
        """The rectangles (left, top, right, bottom) of the window manager's panels."""
        panel_class = PANEL_CLASSES.get(self.window_manager)
        if panel_class is None:
            return []
        rectangles = []
        for window in self.windows_of_class(panel_class):
            shown = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)], timeout=5).stdout
            fields = dict(line.split("=") for line in shown.split())
            x, y = int(fields["X"]), int(fields["Y"])
            rectangles.append((x, y, x + int(fields["WIDTH"]), y + int(fields["HEIGHT"])))
        return rectangles

    def windows_of(self, pid):
        result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], timeout=5)
        return [int(line) for line in result.stdout.split()]


class MapWatch:
    """The windows made on a desktop from now on that come to be mapped, a window manager's frames
    among them, as the X server tells a connection of the watch's own."""

    def __init__(self, display):
        self._connection = Xlib.display.Display(display)
        self._connection.screen().root.change_attributes(event_mask=Xlib.X.SubstructureNotifyMask)
        self._connection.sync()
        self._made = set()
        self._mapped = []

    def mapped(self):
        """The windows mapped so far, in the order they were."""
        self._connection.sync()  # every event from requests the server has handled is here
        while self._connection.pending_events():
            event = self._connection.next_event()
            if event.type == Xlib.X.CreateNotify:
                self._made.add(event.window.id)
            elif event.type == Xlib.X.MapNotify and event.window.id in self._made:
                self._mapped.append(event.window.id)
        return list(self._mapped)

    def close(self):
        _close(self._connection)


class UnactivatedWindow:
    """A white window of another program's, mapped where it asks to be (x, y, width, height) and
    without being activated: its user time of 0 asks the window manager not to give it the focus
    (EWMH), as for a window that comes up by itself. `mapped_at` is when the X server said it was
    mapped (time.monotonic)."""

    def __init__(self, display, x, y, width, height, seconds=SERVER_START_SECONDS):
        self._connection = Xlib.display.Display(display)
        screen = self._connection.screen()
        self.window = screen.root.create_window(x, y, width, height, 0, screen.root_depth, Xlib.X.InputOutput,
                                                Xlib.X.CopyFromParent, background_pixel=screen.white_pixel,
                                                event_mask=Xlib.X.StructureNotifyMask)
        self.window.set_wm_name("unactivated")
        self.window.set_wm_class("unactivated", "Unactivated")
        self.window.set_wm_normal_hints(flags=Xlib.Xutil.USPosition | Xlib.Xutil.USSize, x=x, y=y, width=width,
                                        height=height)
        self.window.change_property(self._connection.intern_atom("_NET_WM_USER_TIME"), Xlib.Xatom.CARDINAL, 32, [0])
        self.window.map()
        self._connection.flush()
        deadline = time.monotonic() + seconds
        while True:
            while self._connection.pending_events():
                if self._connection.next_event().type == Xlib.X.MapNotify:
                    self.mapped_at = time.monotonic()
                    return
            if time.monotonic() > deadline:
                self.close()
                raise AssertionError(f"the window was not mapped within {seconds} s")
            time.sleep(0.001)

    def close(self):
        _close(self._connection)


def _close(connection):
    """Closes a connection of python-xlib's, which may have gone with its server already."""
    try:
        connection.close()
    except Xlib.error.ConnectionClosedError:
        pass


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
    def from_z_pixmap(width, height, data, bits_per_pixel, byte_order, masks):
        """An X server's image of true colour pixels (rows padded as it pads them, `byte_order` 0 for
        least significant first, `masks` red, green, blue). Each channel as its top 8 bits; a channel
        of fewer bits has its low bits zero (see reduced_to)."""
        if bits_per_pixel not in (16, 24, 32):
            raise ValueError(f"cannot read {bits_per_pixel} bits per pixel")
        at, bytes_per_line = 0, len(data) // height
        order = "<" if byte_order == 0 else ">"
        step = bits_per_pixel // 8
        channels = [_Channel(mask) for mask in masks]
        table = {}
        pixels = []
        for y in range(height):
            row = data[at + y * bytes_per_line:at + y * bytes_per_line + width * step]
            if step == 3:
                ending = "little" if byte_order == 0 else "big"
                values = [int.from_bytes(row[x:x + 3], ending) for x in range(0, len(row), 3)]
            else:
                values = struct.unpack(f"{order}{width}{'I' if step == 4 else 'H'}", row)
            for value in values:
                pixel = table.get(value)
                if pixel is None:
                    pixel = table[value] = (channels[0].top8(value) << 16 | channels[1].top8(value) << 8 |
                                            channels[2].top8(value))
                pixels.append(pixel)
        image = Image(width, height, pixels)
        image.channel_bits = tuple(channel.bits for channel in channels)
        return image

    def reduced_to(self, bits):
        """The image as a screen of `bits` (red, green, blue) per channel shows it, in from_z_pixmap's
        terms."""
        mask = 0
        for channel_bits in bits:
            mask = mask << 8 | (0xFF << (8 - min(channel_bits, 8))) & 0xFF
        if mask == 0xFFFFFF:
            return self
        return Image(self.width, self.height, [pixel & mask for pixel in self.pixels])


class _Channel:
    def __init__(self, mask):
        self.shift = (mask & -mask).bit_length() - 1
        self.bits = bin(mask).count("1")
        self.mask = mask

    def top8(self, value):
        channel = (value & self.mask) >> self.shift
        return channel >> (self.bits - 8) if self.bits >= 8 else channel << (8 - self.bits)


# The exit code with which CTest counts a script's cases as skipped.
SKIPPED = 77


def run_test_cases(tools, argv, missing_packages=()):
    """Runs the calling script's test cases, or skips them all when a desktop tool is missing (or
    one of `missing_packages`, the Python packages the caller found it cannot import)."""
    missing = [tool for tool in tools if shutil.which(tool) is None] + list(missing_packages)
    if Xlib is None:
        missing.append("python3-xlib")
    if missing:
        print(f"skipped: the desktop tools are not installed ({', '.join(missing)}); scripts/run-tests installs them")
        return SKIPPED
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + argv, exit=False)
    result = program.result
    if not result.wasSuccessful():
        return 1
    # A case that skipped itself (a server without a feature it needs) counts as skipped.
    return SKIPPED if result.testsRun > 0 and len(result.skipped) == result.testsRun else 0
