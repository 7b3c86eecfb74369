"""Wayland compositors to run the program on, beside desktop.py's X servers: weston with a seat (its
x11 backend, showing its one output in a window on a private Xvfb whose pointer and keyboard make the
seat) or without one (its headless backend), each with a private runtime directory that holds its
socket; screenshots of the whole output; and the environment a client of the compositor gets. Its
fullscreen shell stands for a compositor that offers no xdg-shell (its output stays black).

A screenshot (weston-screenshooter, which weston's --debug lets in) is the whole output as weston
last composed it, pixel-exact with the pixman renderer: the desktop shell's background (plain white
here, as the X desktops' root window is, so that a missing backdrop shows), its panel along the top
(32 rows, translucent over the background; its clock left out, so that the panel stays the same),
the clients' windows, and the pointer's sprite: weston draws the pointer into the output, wherever
it is, over whatever window is there. The fixture parks the pointer in the output's bottom-right
corner, where the sprite shows 3 x 3 pixels of its tip, and comparisons leave that corner out. A
window mapped while another is full-screen goes at a random place above it, and the panel comes
back above the full-screen window until that window is active again.

Measured here (weston 10.0.1, 1024x768 to 1920x1080): the socket appears 15-20 ms after weston
starts and weston answers at once; with its Xvfb, the shell drawn and the pointer parked, a
compositor is ready after 250-550 ms (160-350 ms without a seat). weston-screenshooter takes 30 ms
at 1024x768 and 60 ms at 1920x1080, and reading its PNG into an Image as long again."""

import array
import os
import re
import secrets
import subprocess
import sys
import tempfile

try:
    import PIL.Image  # Debian's python3-pil, for /usr/bin/python3
except ImportError:
    PIL = None
try:
    import Xlib.X  # without it, as without PIL, run_test_cases skips the tests
    import Xlib.display
except ImportError:
    Xlib = None

from desktop import Image, start_server, wait_until, xvfb_arguments

COMPOSITOR_START_SECONDS = 30  # for the socket, the first answer, the shell's first drawing, the pointer
TOOL_SECONDS = 10              # for one run of a tool (a screenshot, weston-info, xdotool)
POINTER_CORNER = 32            # the side of the bottom-right square that comparisons leave to the pointer
WHITE = 0xFFFFFF

# The Python packages this module needs that are not there (run_test_cases skips the tests then).
MISSING_PACKAGES = [] if PIL else ["python3-pil"]

# The tools a test of a compositor needs.
TOOLS = ["weston", "weston-screenshooter", "weston-info", "Xvfb", "xdotool"]

# The shell's look is fixed rather than weston's defaults (a patterned background, a clock), so that
# an empty output is the same from one moment to the next; no animations, so that a window shows at
# once as it is; and no user's weston.ini is read.
WESTON_CONFIG = """[core]
idle-time=0

[shell]
background-image=
background-color=0xffffffff
clock-format=none
locking=false
animation=none
close-animation=none
startup-animation=none
"""

# What a client of the compositor does not inherit from the test's own environment.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE")


def read_png(path):
    """A PNG file as an Image."""
    with PIL.Image.open(path) as png:
        width, height = png.size
        words = array.array("I", png.convert("RGB").tobytes("raw", "BGRX"))
    if sys.byteorder == "big":
        words.byteswap()
    return Image(width, height, [word & 0xFFFFFF for word in words])


def without_session(environment):
    """`environment` without SDL's, the platform's or a display session's variables."""
    return {key: value for key, value in environment.items()
            if not key.startswith(("SDL_", "P16_")) and key not in SESSION_VARIABLES}


class ClientView:
    """The compositor as a client sees it, as weston-info lists it: the current mode and logical
    size of each output, whether there is a seat, and whether xdg-shell is offered."""

    def __init__(self, listing):
        self.modes = [(int(width), int(height)) for width, height, flags in
                      re.findall(r"width: (\d+) px, height: (\d+) px, [^\n]*\n\s*flags: ([^\n]*)", listing)
                      if "current" in flags.split()]
        self.logical_sizes = [(int(width), int(height)) for width, height in
                              re.findall(r"logical_width: (\d+), logical_height: (\d+)", listing)]
        self.seat = "interface: 'wl_seat'" in listing
        self.xdg_shell = "interface: 'xdg_wm_base'" in listing


class Compositor:
    """weston on one output of width x height, with a seat (`seat`, on an Xvfb of its own) or
    without one, under its desktop shell or (`xdg_shell=False`) under its fullscreen shell, which
    offers no xdg-shell, as some kiosks have it. Ready when made: a client sees the output at that
    size, and the desktop shell has drawn with the pointer parked."""

    def __init__(self, processes, width, height, seat=True, xdg_shell=True):
        self.processes = processes
        self.width = width
        self.height = height
        self.seat = seat
        self.xdg_shell = xdg_shell
        self._directory = processes.directory("orx-weston-")
        self.runtime = os.path.join(self._directory, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.socket = f"orx-weston-{secrets.token_hex(6)}"
        self._log = os.path.join(self._directory, "weston.log")
        self.x_display = None
        if seat:
            _, self.x_display = start_server(processes, xvfb_arguments(width, height))
        self.server = self._start_weston()
        self._wait_until_ready()

    def _start_weston(self):
        config = os.path.join(self._directory, "weston.ini")
        with open(config, "w") as file:
            file.write(WESTON_CONFIG)
        env = without_session(os.environ)
        env["XDG_RUNTIME_DIR"] = self.runtime
        if self.x_display:
            env["DISPLAY"] = self.x_display
        backend = "x11-backend.so" if self.seat else "headless-backend.so"
        shell = "desktop-shell.so" if self.xdg_shell else "fullscreen-shell.so"
        # weston logs on standard error, where the shell and the other clients it starts write too.
        with open(self._log, "w") as log:
            return self.processes.start(
                ["weston", f"--config={config}", f"--backend={backend}", f"--shell={shell}", "--use-pixman",
                 f"--width={self.width}", f"--height={self.height}", f"--socket={self.socket}", "--debug",
                 "--idle-time=0"],
                env=env, stdout=log, stderr=subprocess.STDOUT)

    def _wait_until_ready(self):
        socket = os.path.join(self.runtime, self.socket)
        wait_until(lambda: self._running() and os.path.exists(socket), COMPOSITOR_START_SECONDS,
                   "weston's socket did not appear")
        self._check_client_view(wait_until(self.client_view, COMPOSITOR_START_SECONDS, "weston did not answer"))
        if self.seat:
            self._check_output_window()
        if self.xdg_shell:
            self._wait_for_desktop()
        self.empty = self.screenshot()

    def _wait_for_desktop(self):
        """Until the shell has drawn its background and panel, with the pointer (where there is a
        seat) parked in its corner: moved there again at each look, since a move that weston takes
        before its pointer has entered the output does not reach the pointer."""
        looks = []

        def drawn():
            if self.seat:
                self._xdotool(*self._to_corner())
            shot = self.screenshot()
            looks.append(shot)
            return self._pointer_parked(shot) if self.seat else self._desktop_drawn(shot)

        try:
            wait_until(drawn, COMPOSITOR_START_SECONDS, "weston's shell drew no background and panel")
        except AssertionError as error:
            self._fail(f"{error}; the last look: {self._described(looks[-1]) if looks else 'none'}")

    def _described(self, shot):
        """What a screenshot holds, in a few words, for a failure's message."""
        middle = self.width // 2
        panel_rows = next((y for y in range(self.height) if shot.at(middle, y) == WHITE), None)
        colours = {pixel for pixel in shot.pixels}
        return f"{len(colours)} colours, first white row in the middle {panel_rows}, pixel at 0,0 {shot.at(0, 0):06x}"

    def _running(self):
        if self.server.poll() is not None:
            self._fail(f"weston ended with {self.server.returncode}")
        return True

    def _fail(self, what):
        with open(self._log, errors="replace") as log:
            tail = log.read()[-2000:]
        raise RuntimeError(f"{what}; weston's log ends:\n{tail}")

    def _check_client_view(self, view):
        size = (self.width, self.height)
        seen = (view.modes, view.logical_sizes, view.seat, view.xdg_shell)
        if seen != ([size], [size], self.seat, self.xdg_shell):
            self._fail(f"a client sees (outputs, logical sizes, seat, xdg-shell) {seen}, not "
                       f"{([size], [size], self.seat, self.xdg_shell)}")

    def _check_output_window(self):
        """weston's window on its Xvfb is the output, at the size asked for, and the only window."""
        connection = Xlib.display.Display(self.x_display)
        try:
            shown = [window for window in connection.screen().root.query_tree().children
                     if window.get_attributes().map_state == Xlib.X.IsViewable]
            geometries = [(geometry.x, geometry.y, geometry.width, geometry.height)
                          for geometry in (window.get_geometry() for window in shown)]
        finally:
            connection.close()
        if geometries != [(0, 0, self.width, self.height)]:
            self._fail(f"weston's Xvfb shows the windows {geometries}, not one of {self.width}x{self.height} at 0,0")

    def _desktop_drawn(self, shot):
        """The panel at the top and, below it, nothing but the white background (the pointer's
        corner aside), such as a tooltip of the panel's, which the pointer can bring up."""
        middle = self.width // 2
        panel_rows = next((y for y in range(self.height) if shot.at(middle, y) == WHITE), 0)
        below = Image(self.width, self.height - panel_rows, shot.pixels[panel_rows * self.width:])
        return panel_rows > 0 and set(self._beside_pointer(below)) <= {WHITE, None}

    def _pointer_parked(self, shot):
        """The pointer's tip in the bottom-right corner, on the desktop as it is drawn when ready."""
        tip = shot.region(self.width - 3, self.height - 3, self.width, self.height)
        return tip != [WHITE] * len(tip) and self._desktop_drawn(shot)

    def _to_corner(self):
        """xdotool's commands that put the pointer in the output's bottom-right corner. weston's x11
        backend moves its pointer by as much as the X pointer moved, from wherever it was, and keeps
        it on the output: a move to 0,0 and then one as far as the output reaches puts it in the
        corner from anywhere, and from there on the two pointers are at the same place."""
        return ["mousemove", "0", "0", "mousemove", str(self.width - 1), str(self.height - 1)]

    def env(self, **extra):
        """The environment of a client: the test's own without SDL's, the platform's or a display
        session's variables, with this compositor's WAYLAND_DISPLAY and XDG_RUNTIME_DIR; `extra`
        on top (None removes a variable)."""
        env = without_session(os.environ)
        env.update(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)
        env.update(extra)
        return {key: value for key, value in env.items() if value is not None}

    def client_view(self):
        """The outputs and seat a client sees (ClientView), or None while weston does not answer."""
        result = subprocess.run(["weston-info"], env=self.env(), capture_output=True, text=True, timeout=TOOL_SECONDS)
        return ClientView(result.stdout) if result.returncode == 0 and "wl_output" in result.stdout else None

    def screenshot(self):
        """The whole output, as weston-screenshooter writes it: a PNG in the directory it runs in."""
        with tempfile.TemporaryDirectory(prefix="shot-", dir=self._directory) as directory:
            result = subprocess.run(["weston-screenshooter"], cwd=directory, env=self.env(), capture_output=True,
                                    text=True, timeout=TOOL_SECONDS)
            shots = [name for name in os.listdir(directory) if name.endswith(".png")]
            if result.returncode != 0 or len(shots) != 1:
                raise RuntimeError(f"weston-screenshooter wrote {shots} ({result.returncode}): {result.stderr}")
            return read_png(os.path.join(directory, shots[0]))

    def shows(self, expected):
        """Whether the output shows the image `expected` now, but for the corner the pointer is in."""
        shot = self.screenshot()
        return ((shot.width, shot.height) == (expected.width, expected.height) and
                self._beside_pointer(shot) == self._beside_pointer(expected))

    def shows_empty(self):
        """Whether the output shows what it showed when the compositor had come up: no window."""
        return self.shows(self.empty)

    def _beside_pointer(self, image):
        """The pixels of `image`, those of the pointer's corner as None where there is a pointer."""
        pixels = list(image.pixels)
        if self.seat:
            for y in range(max(image.height - POINTER_CORNER, 0), image.height):
                row_end = (y + 1) * image.width
                pixels[row_end - POINTER_CORNER:row_end] = [None] * POINTER_CORNER
        return pixels

    def click(self, x, y):
        """A click of the first button at x, y of the output, through weston's seat; then the
        pointer goes back to its corner."""
        self._xdotool(*self._to_corner(), "mousemove", str(x), str(y), "click", "1", *self._to_corner())

    def _xdotool(self, *arguments):
        if not self.seat:
            raise RuntimeError("a compositor without a seat has no pointer")
        env = dict(without_session(os.environ), DISPLAY=self.x_display)
        subprocess.run(["xdotool", *arguments], env=env, check=True, capture_output=True, timeout=TOOL_SECONDS)
