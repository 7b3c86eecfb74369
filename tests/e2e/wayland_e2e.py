#!/usr/bin/python3
"""End-to-end tests of the presentation program in Wayland sessions, as their users run it, with
nothing forced (no SDL_VIDEODRIVER): under weston with a seat, the only display; beside an X desktop
(Xvfb with openbox), as GNOME and KDE run Xwayland; and under compositors it cannot use, where it
runs headless and says why. SDL's disk audio driver writes what is played to a file in real time.

usage: wayland_e2e.py --program PATH --wave PATH [--output WxH] [unittest arguments]
--output chooses the size of weston's output in the tests that run on one of the user's choosing.
Exits with 77 (skipped) when weston, Xvfb or the tools are not installed."""

import argparse
import os
import re
import signal
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, run_test_cases  # noqa: E402
from program_run import (DISK_AUDIO_LINES, LATE_END_SECONDS, OPTIONS, ProgramRunTest,  # noqa: E402
                         read_file)
import wayland  # noqa: E402
from wayland import Compositor  # noqa: E402

TOOLS = wayland.TOOLS + ["openbox", "wmctrl", "xlogo"]
SIGNAL_END_SECONDS = 1.0
WINDOWS_GONE_SECONDS = 10  # for the compositor to show the desktop again once the program has ended
# The one line with which the platform falls back to its headless backend; the reason is the platform's.
HEADLESS_FALLBACK = re.compile(r"^platform: sdl2 not available \((.+)\); using headless")


class WaylandTest(ProgramRunTest):
    def start_program(self, env, name="run"):
        """The program in `env` with SDL's disk audio driver."""
        audio_file = os.path.join(self.work, f"{name}.raw")
        return self.start_run(dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file), audio_file)

    def assert_windows_gone(self, compositor):
        self.assertIsNotNone(self.wait_for_screen(compositor, compositor.empty, WINDOWS_GONE_SECONDS),
                             "the program's windows stayed on the output")

    def assert_headless_fallback(self, errors):
        """Standard error holds exactly the platform's line that it runs headless, with a reason:
        nothing that SDL or the libraries it loads say."""
        lines = errors.splitlines()
        self.assertEqual(len(lines), 1, errors)
        fallback = HEADLESS_FALLBACK.match(lines[0])
        self.assertIsNotNone(fallback, errors)
        self.assertNotEqual(fallback.group(1).strip(), "", f"the fallback gives no reason: {errors}")


def output_of_choice():
    width, height = (int(part) for part in OPTIONS.output.split("x"))
    return width, height


class WaylandSession(WaylandTest):
    """weston with a seat, as a desktop session has it, and only WAYLAND_DISPLAY and
    XDG_RUNTIME_DIR to find it by."""

    def test_presentation_covers_the_output_for_the_sound(self):
        """The output of --output shows what the headless backend draws for a screen of its size,
        panel and all covered; the sound is whole and nothing else is said."""
        width, height = output_of_choice()
        compositor = Compositor(self.processes, width, height)
        expected = self.expected_screen(width, height)
        program = self.start_program(compositor.env())
        self.assert_presented(compositor, expected, program, "on the output")
        self.assert_clean_end(*self.finish(program))
        self.assert_whole_sound(program.audio_file)
        self.assert_windows_gone(compositor)

    def test_click_on_backdrop_beeps_over_the_sound(self):
        compositor = Compositor(self.processes, 1024, 768)
        expected = self.expected_screen(1024, 768)
        program = self.start_program(compositor.env())
        self.assert_presented(compositor, expected, program, "on the output")
        compositor.click(20, 20)
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        played = read_file(program.audio_file)
        self.assertGreaterEqual(len(played), len(self.samples))
        self.assertNotEqual(played[:len(self.samples)], self.samples, "no beep was heard over the sound")

    def test_signal_ends_the_run_at_once_and_cleanly(self):
        compositor = Compositor(self.processes, 1024, 768)
        expected = self.expected_screen(1024, 768)
        for name in ("SIGTERM", "SIGINT"):
            with self.subTest(signal=name):
                program = self.start_program(compositor.env(), name)
                self.assert_presented(compositor, expected, program, "on the output")
                sent = time.monotonic()
                program.send_signal(getattr(signal, name))
                code, _, errors = self.finish(program)
                self.assertEqual(code, 0, errors)
                self.assertLess(time.monotonic() - sent, SIGNAL_END_SECONDS, "the run waited for the sound")
                self.assert_windows_gone(compositor)


    def test_a_surface_sdl_cannot_make_is_said_with_a_reason_and_nothing_shows(self):
        """SDL_FRAMEBUFFER_ACCELERATION=0, set by the user, leaves SDL no window surface on Wayland
        (it has no software one there) and no word of why: the platform says it, maps nothing
        and lasts the sound."""
        compositor = Compositor(self.processes, 640, 480)
        program = self.start_program(compositor.env(SDL_FRAMEBUFFER_ACCELERATION="0"))
        while program.poll() is None:
            self.assertTrue(compositor.shows_empty(), "a window showed that could not be drawn")
        code, seconds, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertGreaterEqual(seconds, self.sound_seconds, "ended before the sound's length")
        self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS)
        platform_lines = [line for line in errors.splitlines() if line.startswith("platform:")]
        self.assertEqual(len(platform_lines), 1, errors)
        self.assertRegex(platform_lines[0], r"^platform: cannot draw windows on this display \(.+\)$")


class MixedSession(WaylandTest):
    """DISPLAY and WAYLAND_DISPLAY both set, as in GNOME's and KDE's sessions with Xwayland. The X
    screen and the output differ in size, so that a picture laid out for the other is seen."""

    def test_presentation_shows_on_the_x_server(self):
        for seat in (True, False):
            with self.subTest(compositor="with a seat" if seat else "without a seat"):
                desktop = Desktop(self.processes, 1024, 768)
                compositor = Compositor(self.processes, 1366, 767, seat=seat)
                expected = self.expected_screen(1024, 768)
                program = self.start_program(compositor.env(DISPLAY=desktop.display, XDG_SESSION_TYPE="wayland"))
                self.assert_presented(desktop, expected, program, "on the X server")
                self.assertTrue(compositor.shows_empty(), "the program's windows showed on the Wayland output too")
                self.assert_clean_end(*self.finish(program))
                self.assert_whole_sound(program.audio_file)
                self.processes.end_all()

    def test_with_a_display_that_does_not_answer_it_shows_on_the_compositor(self):
        """A DISPLAY left from a session that has gone: the compositor is the display that works.
        Whether the platform says that X11 did not answer is its own choice; no library speaks."""
        compositor = Compositor(self.processes, 1024, 768)
        expected = self.expected_screen(1024, 768)
        program = self.start_program(compositor.env(DISPLAY=os.path.join(self.work, "no-server:0")))
        self.assert_presented(compositor, expected, program, "on the output")
        code, seconds, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS, "ended long after the sound")
        lines = errors.splitlines()
        platform_lines = [line for line in lines if line.startswith("platform:")]
        self.assertLessEqual(len(platform_lines), 1, errors)
        self.assertEqual(len(lines), DISK_AUDIO_LINES + len(platform_lines), f"a library spoke: {errors}")
        self.assert_whole_sound(program.audio_file)


class PeerThatHangsUp:
    """A socket whose listener takes each connection and closes it at once: a compositor that
    crashes as a client connects, or something else listening at the socket's name."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen()
        self.thread = threading.Thread(target=self._hang_up_on_each, daemon=True)
        self.thread.start()

    def _hang_up_on_each(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed
            connection.close()

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()


class UnusableCompositor(WaylandTest):
    """A compositor that SDL cannot use, the only display: the program runs headless, lasts its
    sound and says why in one line."""

    def test_a_compositor_it_cannot_draw_on_runs_headless_for_the_sound(self):
        cases = {"without a seat (weston's headless backend)": dict(seat=False),
                 "without xdg-shell (weston's fullscreen shell)": dict(xdg_shell=False)}
        for name, kind in cases.items():
            with self.subTest(compositor=name):
                compositor = Compositor(self.processes, 1024, 768, **kind)
                program = self.start_run(compositor.env(), None)
                code, seconds, errors = self.finish(program)
                self.assertEqual(code, 0, errors)
                self.assertGreaterEqual(seconds, self.sound_seconds, "ended before the sound's length")
                self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS, "ended long after the sound")
                self.assert_headless_fallback(errors)
                self.processes.end_all()

    def test_a_compositor_it_cannot_reach_gives_one_line_and_runs_headless(self):
        stale = os.path.join(self.runtime, "orx-stale")
        closed = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        closed.bind(stale)
        closed.close()  # the name stays, nobody listens: a compositor that died
        hanging_up = PeerThatHangsUp(os.path.join(self.runtime, "orx-hangs-up"))
        self.addCleanup(hanging_up.close)
        cases = {"WAYLAND_DISPLAY naming no socket": {"WAYLAND_DISPLAY": "orx-no-such-socket"},
                 "an absolute WAYLAND_DISPLAY naming no socket": {
                     "WAYLAND_DISPLAY": os.path.join(self.work, "orx-no-such-socket")},
                 "a socket nobody listens on": {"WAYLAND_DISPLAY": os.path.basename(stale)},
                 "a socket whose peer hangs up": {"WAYLAND_DISPLAY": "orx-hangs-up"},
                 "XDG_RUNTIME_DIR unset": {"WAYLAND_DISPLAY": "orx-no-such-socket", "XDG_RUNTIME_DIR": None}}
        for name, variables in cases.items():
            with self.subTest(case=name):
                env = wayland.without_session(os.environ)
                env.update(P16_AUDIO="fast", XDG_RUNTIME_DIR=self.runtime)
                env.update(variables)
                env = {key: value for key, value in env.items() if value is not None}
                code, _, errors = self.finish(self.start_run(env, None))
                self.assertEqual(code, 0, errors)
                self.assert_headless_fallback(errors)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wave", required=True)
    parser.add_argument("--output", default="1024x768")
    options, rest = parser.parse_known_args()
    vars(OPTIONS).update(vars(options))
    return run_test_cases(TOOLS, rest, wayland.MISSING_PACKAGES)


if __name__ == "__main__":
    sys.exit(main())
