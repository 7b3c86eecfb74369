#!/usr/bin/python3
"""End-to-end tests of the presentation program as a user runs it: on Xvfb with a window manager, SDL's
x11 video driver, and SDL's disk audio driver writing what is played to a file in real time.

usage: presentation_e2e.py --program PATH --wave PATH [--screen WxHxD] [--wm openbox|xfwm4|icewm|fvwm|none]
                           [--probe PATH] [--runs N] [--save-screenshot PNG] [unittest arguments]
--screen and --wm choose the desktop of the tests that run on one of the user's choosing.
Exits with 77 (skipped) when Xvfb or the desktop tools are not installed."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (WINDOW_MANAGERS, Desktop, Image, MapWatch, Monitor, UnactivatedWindow,  # noqa: E402
                     run_test_cases, wait_until)
from program_run import (DISK_AUDIO_LINES, LATE_END_SECONDS, OPTIONS, PICTURE_LIMIT_SECONDS,  # noqa: E402
                         RUN_LIMIT_SECONDS, ProgramRunTest, read_file)

TOOLS = ["Xvfb", "openbox", "xdotool", "wmctrl", "xlogo", "import", "xrandr"]
FOCUS_BACK_SECONDS = 0.3
NEWCOMER_UNDER_SECONDS = 0.3  # for a window mapped over the presentation to go back under it
NEWCOMER_STAYS_SECONDS = 1.0  # and then how long it is watched staying there
SIGNAL_END_SECONDS = 1.0
WINDOW_LIMIT_SECONDS = 15   # from start to an instance's window on the screen
EXIT_FLASH_RUNS = 20
STOP_SECONDS = 1.5          # how long a run is stopped during its sound
STALL_SECONDS = 0.1         # how much of a stop may pass before the device is taken as stalled
XORG_DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"

WHITE = 0xFFFFFF
BLACK = 0x000000

# Window managers that do not say _NET_WM_STATE_ABOVE of the full-screen backdrop: xfwm4 keeps a
# full-screen window in a layer above the "above" one and says only FULLSCREEN, and fvwm ignores the
# stacking state unless configured to honour it (the style EWMHUseStackingOrderHints).
STATES_WITHOUT_ABOVE = {"xfwm4", "fvwm"}

# Screen size -> the picture window's outer rectangle (x, y, width, height).
LAYOUTS = {
    (640, 480): (242, 24, 156, 432),
    (800, 600): (302, 30, 195, 540),
    (1024, 768): (386, 38, 251, 692),
}


class DesktopTest(ProgramRunTest):
    """Runs on desktops of X servers, through SDL's x11 driver."""

    def program_env(self, desktop, audio_file, **extra):
        settings = dict(SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file,
                        XDG_RUNTIME_DIR=self.runtime)
        settings.update(extra)
        return desktop.env(**settings)

    def start_program(self, desktop, name="run", **extra):
        audio_file = os.path.join(self.work, f"{name}.raw")
        return self.start_run(self.program_env(desktop, audio_file, **extra), audio_file)

    def desktop_of_choice(self):
        width, height, depth = (int(part) for part in OPTIONS.screen.split("x"))
        return Desktop(self.processes, width, height, depth, OPTIONS.wm)


class Presentation(DesktopTest):
    def test_picture_on_black_at_each_screen_size_for_the_sound(self):
        for (width, height), (x, y, cx, cy) in LAYOUTS.items():
            with self.subTest(screen=f"{width}x{height}"):
                expected = self.expected_screen(width, height)
                desktop = Desktop(self.processes, width, height)
                program = self.start_program(desktop)
                self.assertIsNotNone(self.wait_for_screen(desktop, expected), "the presentation never showed")
                shot = desktop.screenshot()
                # The picture fills the client area, inside a one-pixel black border, on black.
                self.assertEqual(shot.bounding_box(lambda pixel: pixel != BLACK), (x + 1, y + 1, x + cx - 1, y + cy - 1))
                self.assertTrue(shot.pixels == expected.pixels, "the screen differs from the platform's own")
                if OPTIONS.save_screenshot and width == 1024:
                    desktop.save_png(OPTIONS.save_screenshot)
                self.assert_clean_end(*self.finish(program))
                self.assert_whole_sound(program.audio_file)
                self.assertEqual(self.registry_records(), [], "an instance record was left behind")
                self.processes.end_all()

    def test_picture_is_the_platforms_own_on_the_chosen_desktop(self):
        """The screen of --screen under --wm shows what the headless backend draws, panels and all
        covered; the run is then ended by a signal, as the whole run is checked above."""
        desktop = self.desktop_of_choice()
        expected = self.expected_screen(desktop.width, desktop.height)
        program = self.start_program(desktop)
        self.assertIsNotNone(self.wait_for_screen(desktop, expected), "the screen never showed the presentation")
        # The sound starts after the picture shows; the disk driver makes its file as it opens the
        # device, and says its lines on the way.
        wait_until(lambda: os.path.exists(program.audio_file), PICTURE_LIMIT_SECONDS, "the sound never started")
        program.send_signal(signal.SIGTERM)
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertEqual(len(errors.splitlines()), DISK_AUDIO_LINES, errors)

    def test_a_display_it_cannot_draw_on_says_why_and_lasts_the_sound(self):
        """Nothing is mapped: a window left undrawn would look like a frozen screen."""
        desktop = Desktop(self.processes, 640, 480, depth=8)
        watch = MapWatch(desktop.display)
        self.addCleanup(watch.close)
        program = self.start_program(desktop)
        code, seconds, errors = self.finish(program)
        self.assertEqual(watch.mapped(), [], "a window was mapped on a display the program cannot draw on")
        self.assertEqual(code, 0, errors)
        self.assertGreaterEqual(seconds, self.sound_seconds, "ended before the sound's length")
        self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS, "ended long after the sound")
        platform_lines = [line for line in errors.splitlines() if line.startswith("platform:")]
        self.assertEqual(len(platform_lines), 1, errors)
        self.assertRegex(platform_lines[0], r"^platform: cannot draw windows on this display \(.+\)$")
        self.assert_whole_sound(program.audio_file)

    def test_click_on_backdrop_beeps_over_the_sound(self):
        desktop = Desktop(self.processes, 640, 480, window_manager=OPTIONS.wm)
        expected = self.expected_screen(640, 480)
        program = self.start_program(desktop)
        self.assertIsNotNone(self.wait_for_screen(desktop, expected))
        self.assertEqual(desktop.run(["xdotool", "mousemove", "20", "20", "click", "1"]).returncode, 0)
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        played = read_file(program.audio_file)
        self.assertGreaterEqual(len(played), len(self.samples))
        self.assertNotEqual(played[:len(self.samples)], self.samples, "no beep was heard over the sound")

    def presented_on_the_chosen_window_manager(self):
        """The presentation on an 800x600 desktop under --wm, once it shows: the desktop, the screen
        it shows, the program and its one top-level window (the backdrop)."""
        desktop = Desktop(self.processes, 800, 600, window_manager=OPTIONS.wm)
        expected = self.expected_screen(800, 600)
        program = self.start_program(desktop)
        self.assertIsNotNone(self.wait_for_screen(desktop, expected))
        ours = desktop.windows_of(program.pid)
        self.assertEqual(len(ours), 1, "one top-level window: the backdrop")
        return desktop, expected, program, ours

    def test_presentation_takes_focus_back_from_another_window(self):
        desktop, expected, program, ours = self.presented_on_the_chosen_window_manager()
        thief = self.processes.start(["xlogo"], env=desktop.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        thief_windows = wait_until(lambda: thief.poll() is None and desktop.windows_of_class("xlogo"),
                                   PICTURE_LIMIT_SECONDS, "xlogo never showed")
        # Stopped, the program cannot take the focus back before the test has seen it go.
        program.send_signal(signal.SIGSTOP)
        if OPTIONS.wm == "none":
            # Nothing raises or focuses a window but its own program: xdotool does both.
            desktop.run(["xdotool", "windowraise", str(thief_windows[0]), "windowfocus", str(thief_windows[0])])
        else:
            self.assertEqual(desktop.run(["xdotool", "windowactivate", str(thief_windows[0])]).returncode, 0)
        wait_until(lambda: desktop.focused_window() in thief_windows, PICTURE_LIMIT_SECONDS, "xlogo never took the focus")
        resumed = time.monotonic()
        program.send_signal(signal.SIGCONT)
        back = None
        while time.monotonic() - resumed < 2:
            if desktop.focused_window() in ours and desktop.quick_screenshot().pixels == expected.pixels:
                back = time.monotonic() - resumed
                break
        self.assertIsNotNone(back, "the presentation did not take the focus back")
        self.assertLessEqual(back, FOCUS_BACK_SECONDS)
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assert_whole_sound(program.audio_file)

    def test_a_window_mapped_over_it_goes_back_under(self):
        """Another program's window that comes up over the presentation without being activated
        (the window manager does not give it the focus) goes back under it at once and stays there,
        and the backdrop is full-screen and above others to the window manager."""
        desktop, expected, program, ours = self.presented_on_the_chosen_window_manager()
        states = desktop.run(["xprop", "-id", str(ours[0]), "_NET_WM_STATE"]).stdout
        self.assertIn("_NET_WM_STATE_FULLSCREEN", states)
        if OPTIONS.wm not in STATES_WITHOUT_ABOVE:
            self.assertIn("_NET_WM_STATE_ABOVE", states)
        # Away from the pointer (at the screen's centre), which would give it the focus under fvwm.
        newcomer = UnactivatedWindow(desktop.display, 40, 40, 240, 180)
        self.addCleanup(newcomer.close)
        under = None
        while time.monotonic() - newcomer.mapped_at < 2:
            if desktop.quick_screenshot().pixels == expected.pixels:
                under = time.monotonic() - newcomer.mapped_at
                break
        self.assertIsNotNone(under, "the window stayed above the presentation")
        self.assertLessEqual(under, NEWCOMER_UNDER_SECONDS, "the window stayed above the presentation too long")
        stays = time.monotonic()
        while time.monotonic() - stays < NEWCOMER_STAYS_SECONDS:
            self.assertEqual(desktop.quick_screenshot().pixels, expected.pixels, "the window came back up")
            time.sleep(0.02)
        self.assertIn(desktop.focused_window(), ours, "the presentation lost the focus")
        newcomer.close()
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertEqual(len(errors.splitlines()), DISK_AUDIO_LINES, errors)
        self.assert_whole_sound(program.audio_file)

    def test_no_flash_of_the_picture_after_it_has_gone(self):
        """Sampled every half millisecond from exec to exit: once the picture has gone, it never
        comes back."""
        if not OPTIONS.probe:
            self.skipTest("no --probe")
        desktop = self.desktop_of_choice()
        expected = self.expected_screen(desktop.width, desktop.height)
        x, y = desktop.width // 2, desktop.height // 2
        colour = f"{expected.at(x, y):06X}"
        for run in range(OPTIONS.runs):
            with self.subTest(run=run):
                audio_file = os.path.join(self.work, f"flash-{run}.raw")
                result = subprocess.run([OPTIONS.probe, str(x), str(y), colour, OPTIONS.program],
                                        env=self.program_env(desktop, audio_file), capture_output=True, text=True,
                                        timeout=RUN_LIMIT_SECONDS)
                figures = dict(field.split("=") for field in result.stdout.split())
                self.assertEqual(figures.get("exit"), "0", result.stdout + result.stderr)
                self.assertGreaterEqual(float(figures["first_frame_ms"]), 0, "the picture never showed")
                self.assertEqual(figures["returns"], "0", f"the picture came back after it had gone: {result.stdout}")

    def test_signal_ends_the_run_at_once_and_cleanly(self):
        desktop = Desktop(self.processes, 640, 480)
        expected = self.expected_screen(640, 480)
        for name in ("SIGTERM", "SIGINT"):
            with self.subTest(signal=name):
                program = self.start_program(desktop, name)
                self.assertIsNotNone(self.wait_for_screen(desktop, expected))
                sent = time.monotonic()
                program.send_signal(getattr(signal, name))
                code, _, errors = self.finish(program)
                self.assertEqual(code, 0, errors)
                self.assertLess(time.monotonic() - sent, SIGNAL_END_SECONDS, "the run waited for the sound")
                self.assertTrue(desktop.screen_clears(), "a window was left on the screen")


class SeveralInstances(DesktopTest):
    def check_runs(self, programs):
        for program in programs:
            self.assert_clean_end(*self.finish(program))
            self.assert_whole_sound(program.audio_file)
        self.assertEqual(self.registry_records(), [], "an instance record was left behind")

    def test_instances_started_together_all_present(self):
        desktop = Desktop(self.processes, 640, 480)
        for count in (2, 3):
            with self.subTest(instances=count):
                programs = [self.start_program(desktop, f"together-{count}-{i}") for i in range(count)]
                for program in programs:
                    wait_until(lambda: len(desktop.windows_of(program.pid)) == 1, WINDOW_LIMIT_SECONDS,
                               "an instance shows no backdrop")
                self.assertEqual(len(self.registry_records()), count)
                self.check_runs(programs)

    def test_later_instance_uses_the_classes_of_the_first(self):
        desktop = Desktop(self.processes, 640, 480)
        expected = self.expected_screen(640, 480)
        first = self.start_program(desktop, "first")
        self.assertIsNotNone(self.wait_for_screen(desktop, expected))
        records = self.registry_records()
        self.assertEqual(len(records), 1)
        self.assertIn("shared 1", records[0])
        self.assertIn("class ORXClass ", records[0])
        self.assertIn("class ORXBack ", records[0])
        later = self.start_program(desktop, "later")
        wait_until(lambda: len(desktop.windows_of(later.pid)) == 1, WINDOW_LIMIT_SECONDS,
                   "the later instance shows no backdrop")
        self.assertIsNotNone(self.wait_for_screen(desktop, expected), "the later instance shows another picture")
        self.check_runs([first, later])


class Sound(DesktopTest):
    def test_without_an_audio_device_the_run_lasts_the_sound(self):
        """A driver that cannot open stands for a host without a device: a silent one takes its place."""
        desktop = Desktop(self.processes, 640, 480)
        expected = self.expected_screen(640, 480)
        program = self.start_program(desktop, "silent", SDL_AUDIODRIVER="no-such-driver")
        self.assertIsNotNone(self.wait_for_screen(desktop, expected))
        code, seconds, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertGreaterEqual(seconds, self.sound_seconds, "ended before the sound's length")
        self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS)
        self.assertEqual(len(errors.splitlines()), 1, errors)
        self.assertRegex(errors, r"^platform: no audio device \(.+\); sounds play silently\n$")

    def test_a_run_stopped_during_the_sound_lasts_the_sound_and_the_stop(self):
        """The sound is over by the device's clock, which stops with a device that stops: the
        picture stays until the rest of the sound has been heard after the process goes on."""
        if not OPTIONS.probe:
            self.skipTest("no --probe")
        desktop = Desktop(self.processes, 640, 480)
        expected = self.expected_screen(640, 480)
        audio_file = os.path.join(self.work, "stopped.raw")
        colour = f"{expected.at(320, 240):06X}"
        # The probe runs the program and times the picture's going from the program's start.
        probe = self.processes.start([OPTIONS.probe, "320", "240", colour, OPTIONS.program],
                                     env=self.program_env(desktop, audio_file), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.assertIsNotNone(self.wait_for_screen(desktop, expected))
        with open(f"/proc/{probe.pid}/task/{probe.pid}/children") as children:
            program = int(children.read().split()[0])
        os.kill(program, signal.SIGSTOP)
        time.sleep(STOP_SECONDS)
        os.kill(program, signal.SIGCONT)
        figures = dict(field.split("=") for field in probe.communicate(timeout=RUN_LIMIT_SECONDS)[0].split())
        self.assertEqual(figures.get("exit"), "0", figures)
        # Two buffers of the stop may count as played before the device is known to have stalled.
        self.assertGreaterEqual(float(figures["gone_ms"]) / 1000, self.sound_seconds + STOP_SECONDS - STALL_SECONDS,
                                f"the picture went early: {figures}")
        self.assert_whole_sound(audio_file)

    def test_the_no_device_setting_keeps_the_program_s_own_fault_path(self):
        desktop = Desktop(self.processes, 640, 480)
        program = self.start_program(desktop, "none", SDL_AUDIODRIVER="no-such-driver", P16_AUDIO="none")
        code, seconds, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertLess(seconds, self.sound_seconds, "a sound without a device was waited for")
        self.assertEqual(errors, "")


# Screens of several monitors: the screen's size and its monitors. The program's screen is the
# primary, else the first. Sizes off every alignment, origins off 0,0.
MONITOR_LAYOUTS = {
    "side by side, primary left": ((2390, 1024), [Monitor(1366, 1024, 0, 0, primary=True),
                                                  Monitor(1024, 768, 1366, 0)]),
    "side by side, primary right": ((2390, 1024), [Monitor(1024, 768, 0, 0),
                                                   Monitor(1366, 768, 1024, 256, primary=True)]),
    "primary below, narrower": ((1280, 1791), [Monitor(1280, 1024, 0, 0),
                                               Monitor(1023, 767, 129, 1024, primary=True)]),
    "primary above": ((1280, 1792), [Monitor(1280, 1024, 0, 0, primary=True), Monitor(1280, 768, 0, 1024)]),
    "no primary": ((2048, 768), [Monitor(1024, 768, 0, 0), Monitor(1024, 768, 1024, 0)]),
}


def programs_screen(monitors):
    """The monitor that the program must take as its screen."""
    return next((monitor for monitor in monitors if monitor.primary), monitors[0])


def pasted(image, onto, x, y):
    """A copy of `onto` with `image` at x, y."""
    pixels = list(onto.pixels)
    for row in range(image.height):
        at = (y + row) * onto.width + x
        pixels[at:at + image.width] = image.pixels[row * image.width:(row + 1) * image.width]
    return Image(onto.width, onto.height, pixels)


def without(image, rectangles, kept):
    """The pixels of `image` but for those in `rectangles` (left, top, right, bottom) outside `kept`."""
    pixels = list(image.pixels)
    for left, top, right, bottom in rectangles:
        for y in range(max(top, 0), min(bottom, image.height)):
            for x in range(max(left, 0), min(right, image.width)):
                if not (kept[0] <= x < kept[2] and kept[1] <= y < kept[3]):
                    pixels[y * image.width + x] = None
    return pixels


def band_of(panel, desktop):
    """The band of the root window along a panel (left, top, right, bottom): the rows it is on for
    a panel wider than high, else the columns."""
    left, top, right, bottom = panel
    if right - left >= bottom - top:
        return 0, top, desktop.width, bottom
    return left, 0, right, desktop.height


class Monitors(DesktopTest):
    """The program's screen is one monitor (the primary) or the first Xinerama head: the presentation
    is drawn there exactly as the platform draws a screen of that size alone (so that size is the
    screen size the program is told), panels and all covered, and nothing else of the root window
    changes."""

    def assert_presented_on(self, desktop, width, height, x, y):
        """The panels of other monitors draw themselves (a clock, a list of windows) and come up in
        their own time: only where they are is the rest of the screen not compared. A panel grows
        along its length as the program's window gets a button in it, in the panel's own time and
        sometimes in windows of other classes (its plugins), so a panel's whole band across the
        root window is left out."""
        screen = (x, y, x + width, y + height)
        expected = pasted(self.expected_screen(width, height), desktop.quick_screenshot(), x, y)
        program = self.start_program(desktop)
        covered = None  # where the backdrop was, the last time it was seen, if never where it belongs
        deadline = time.monotonic() + PICTURE_LIMIT_SECONDS
        while program.poll() is None and time.monotonic() < deadline:
            shot = desktop.quick_screenshot()  # taken as windows come and go
            panels = [band_of(panel, desktop) for panel in desktop.panels()]
            if without(shot, panels, screen) == without(expected, panels, screen):
                break
            covered = shot.bounding_box(lambda pixel: pixel == BLACK) or covered
        else:
            self.fail(f"the presentation never showed on {width}x{height}+{x}+{y}; the backdrop covered {covered}")
        program.send_signal(signal.SIGTERM)
        code, _, errors = self.finish(program)
        self.assertEqual(code, 0, errors)
        self.assertEqual(len(errors.splitlines()), DISK_AUDIO_LINES, errors)

    def test_only_the_primary_monitor_is_covered(self):
        """Monitors as they are plugged in: each an output of Xorg's dummy driver."""
        if not os.path.exists(XORG_DUMMY_DRIVER) or shutil.which("Xorg") is None:
            self.skipTest("Xorg's dummy driver is not installed; scripts/run-tests installs it")
        if os.geteuid() != 0:
            self.skipTest("Xorg runs with a configuration of the test's own only for root")
        for name, ((width, height), monitors) in MONITOR_LAYOUTS.items():
            with self.subTest(layout=name, wm=OPTIONS.wm):
                desktop = Desktop(self.processes, width, height, window_manager=OPTIONS.wm, outputs=monitors)
                screen = programs_screen(monitors)
                self.assert_presented_on(desktop, screen.width, screen.height, screen.x, screen.y)
                self.processes.end_all()

    def test_only_the_primary_part_of_a_split_screen_is_covered(self):
        """One output split by `xrandr --setmonitor` into monitors of which only the first has it."""
        for name, ((width, height), monitors) in MONITOR_LAYOUTS.items():
            with self.subTest(layout=name, wm=OPTIONS.wm):
                desktop = Desktop(self.processes, width, height, window_manager=OPTIONS.wm, monitors=monitors)
                screen = programs_screen(monitors)
                self.assert_presented_on(desktop, screen.width, screen.height, screen.x, screen.y)
                self.processes.end_all()

    def test_with_xinerama_only_the_first_head_is_covered(self):
        """Xvfb puts every head at 0,0, so the first (the smaller here) lies over the second."""
        for randr in (True, False):
            with self.subTest(randr=randr, wm=OPTIONS.wm):
                desktop = Desktop(self.processes, 1023, 767, window_manager=OPTIONS.wm, heads=[(1366, 1024)],
                                  randr=randr)
                self.assert_presented_on(desktop, 1023, 767, 0, 0)
                self.processes.end_all()

    def test_one_screen_without_monitors_is_covered_whole(self):
        """RandR's own monitor of the one output, or no RandR at all (SDL's screen size)."""
        for randr in (True, False):
            with self.subTest(randr=randr, wm=OPTIONS.wm):
                desktop = Desktop(self.processes, 1023, 767, window_manager=OPTIONS.wm, randr=randr)
                self.assert_presented_on(desktop, 1023, 767, 0, 0)
                self.processes.end_all()


class NoDisplay(DesktopTest):
    def test_without_a_display_the_program_runs_headless(self):
        # Each gives one line from the platform, with the reason, and no library's own.
        no_display = r"no display: DISPLAY and WAYLAND_DISPLAY are not set"
        cases = {"x11 forced": ({"SDL_VIDEODRIVER": "x11"}, r"SDL: x11 not available"),
                 "SDL's own choice": ({}, no_display),
                 "no runtime directory either": ({"XDG_RUNTIME_DIR": None}, no_display),
                 "DISPLAY naming no server": ({"DISPLAY": os.path.join(self.work, "no-server:0")},
                                              r"SDL: x11 not available on display .*no-server:0")}
        for name, (extra, reason) in cases.items():
            with self.subTest(case=name):
                env = {key: value for key, value in os.environ.items()
                       if not key.startswith(("SDL_", "P16_")) and key not in ("DISPLAY", "WAYLAND_DISPLAY")}
                env.update(P16_AUDIO="fast", XDG_RUNTIME_DIR=self.runtime)
                env.update(extra)
                env = {key: value for key, value in env.items() if value is not None}
                result = subprocess.run([OPTIONS.program], env=env, capture_output=True, text=True,
                                        timeout=RUN_LIMIT_SECONDS)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stderr, r"^platform: sdl2 not available \(" + reason + r"\); using headless")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wave", required=True)
    parser.add_argument("--save-screenshot", default="")
    parser.add_argument("--screen", default="1024x768x24")
    parser.add_argument("--wm", default="openbox", choices=sorted(WINDOW_MANAGERS))
    parser.add_argument("--probe", default="")
    parser.add_argument("--runs", type=int, default=EXIT_FLASH_RUNS, help="runs of the exit flash test")
    options, rest = parser.parse_known_args()
    vars(OPTIONS).update(vars(options))
    return run_test_cases(TOOLS + WINDOW_MANAGERS[options.wm], rest)


if __name__ == "__main__":
    sys.exit(main())
