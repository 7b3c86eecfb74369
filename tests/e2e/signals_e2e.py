#!/usr/bin/python3
"""End-to-end tests of the program's end on a signal or on losing its X server, and of the instance
registry against forged records, on Xvfb with openbox and SDL's x11 video and disk audio drivers.

Each moment is one the test can see from outside: before the first window (the program waits for
the registry's lock, which the test holds), during the sound (the picture on the screen) and during
teardown (the windows gone, the program waiting for the lock again to remove its record).

usage: signals_e2e.py --program PATH --wave PATH [unittest arguments]
Exits with 77 (skipped) when Xvfb or the desktop tools are not installed."""

import argparse
import contextlib
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Processes, run_test_cases  # noqa: E402

TOOLS = ["Xvfb", "openbox", "wmctrl", "xdotool", "xlogo"]
DEADLINE_SECONDS = 20    # for any state the test waits for
SIGNALS = ("SIGINT", "SIGTERM", "SIGHUP")
BLACK = 0x000000
SOUND_SECONDS = 33208 / 8000
DISK_AUDIO_LINES = 2  # what SDL's disk audio driver says on standard error
LOST_DISPLAY_END_SECONDS = 10  # generous: the run must end, not hang

OPTIONS = argparse.Namespace()


def wait_for(condition, what):
    deadline = time.monotonic() + DEADLINE_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.001)


def start_time_of(pid):
    """Field 22 of /proc/PID/stat, as the registry records it."""
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[19])


class SignalTest(unittest.TestCase):
    def setUp(self):
        # Cleanups, unlike tearDown, also run when setUp fails (a desktop that never came up).
        self.work = tempfile.mkdtemp(prefix="orx-signals-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.processes = Processes()
        self.addCleanup(self.processes.end_all)
        self.runtime = os.path.join(self.work, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.registry = os.path.join(self.runtime, "p16-instances")
        os.mkdir(self.registry, 0o700)
        self.lock_path = os.path.join(self.registry, "orx_5721.lock")
        self.desktop = Desktop(self.processes, 640, 480)

    def start_program(self, name):
        env = self.desktop.env(SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
                               SDL_DISKAUDIOFILE=os.path.join(self.work, f"{name}.raw"), XDG_RUNTIME_DIR=self.runtime)
        process = self.processes.start([OPTIONS.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True)
        process.started = time.monotonic()
        return process

    def finish(self, process):
        try:
            errors = process.communicate(timeout=DEADLINE_SECONDS)[1]
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        return process.returncode, errors

    @contextlib.contextmanager
    def holding_lock(self):
        with open(self.lock_path, "a+") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            yield

    def has_lock_open(self, process):
        """Whether the program has the registry's lock file open: it is trying to take it."""
        fds = f"/proc/{process.pid}/fd"
        try:
            return any(os.readlink(os.path.join(fds, fd)) == self.lock_path for fd in os.listdir(fds))
        except (FileNotFoundError, ProcessLookupError):
            return False

    def picture_shown(self):
        shot = self.desktop.quick_screenshot()
        return shot.at(0, 0) == BLACK and shot.at(320, 240) != BLACK

    def records(self):
        return sorted(name for name in os.listdir(self.registry) if name.endswith(".instance"))

    def assert_ended_cleanly(self, process, sent):
        code, errors = self.finish(process)
        self.assertEqual(code, 0, errors)
        self.assertLess(time.monotonic() - sent, SOUND_SECONDS, "the run went on after the signal")
        self.assertEqual(self.records(), [], "the instance's record was left behind")
        self.assertTrue(self.desktop.screen_clears(), "a window was left on the screen")

    def test_a_signal_before_the_first_window(self):
        for name in SIGNALS:
            with self.subTest(signal=name):
                with self.holding_lock():
                    program = self.start_program(f"before-{name}")
                    wait_for(lambda: self.has_lock_open(program), "the program to try the registry's lock")
                    sent = time.monotonic()
                    program.send_signal(getattr(signal, name))
                self.assert_ended_cleanly(program, sent)

    def test_a_signal_during_the_sound(self):
        for name in SIGNALS:
            with self.subTest(signal=name):
                program = self.start_program(f"during-{name}")
                wait_for(self.picture_shown, "the picture on the screen")
                sent = time.monotonic()
                program.send_signal(getattr(signal, name))
                self.assert_ended_cleanly(program, sent)

    def test_a_signal_during_teardown(self):
        for name in SIGNALS:
            with self.subTest(signal=name):
                program = self.start_program(f"teardown-{name}")
                wait_for(self.picture_shown, "the picture on the screen")
                wait_for(lambda: len(self.records()) == 1 and "shared 1" in self.read_record(), "the shared record")
                # Once its windows have gone, the program takes the lock to remove its record.
                with self.holding_lock():
                    wait_for(lambda: self.has_lock_open(program), "the program to try the lock at its end")
                    program.send_signal(getattr(signal, name))
                code, errors = self.finish(program)
                self.assertEqual(code, 0, errors)
                self.assertEqual(self.records(), [], "the instance's record was left behind")
                self.assertTrue(self.desktop.screen_clears(), "a window was left on the screen")

    def test_losing_the_display_during_the_sound_ends_the_run_at_once(self):
        program = self.start_program("display-lost")
        wait_for(self.picture_shown, "the picture on the screen")
        wait_for(lambda: len(self.records()) == 1, "the instance's record")
        display = self.desktop.display
        self.desktop.server.kill()
        self.desktop.server.wait()
        try:
            errors = program.communicate(timeout=LOST_DISPLAY_END_SECONDS)[1]
        except subprocess.TimeoutExpired:
            self.fail("the program went on without its display")
        self.assertEqual(program.returncode, 0, errors)
        lines = errors.splitlines()
        self.assertEqual(len(lines), DISK_AUDIO_LINES + 1, errors)
        lost = [line for line in lines if line.startswith("platform:")]
        self.assertEqual(lost, [f"platform: the connection to display {display} was lost; the program ends"], errors)
        self.assertEqual(self.records(), [], "the instance's record was left behind")

    def read_record(self):
        names = self.records()
        if not names:
            return ""
        with open(os.path.join(self.registry, names[0])) as record:
            return record.read()

    def test_forged_records_of_another_program_are_not_used(self):
        # A live process of another program, with its real start time, claims to be a first
        # instance: one record with no classes, one with the procedures swapped and a colour.
        stranger = self.processes.start(["sleep", "60"])
        wait_for(lambda: os.readlink(f"/proc/{stranger.pid}/exe").endswith("/sleep"), "sleep to run")
        display = f"x11:{self.desktop.display}"
        forged = {
            "no classes": "",
            "swapped procedures": "class ORXClass 43 2 APPICON arrow stock:4\n"
                                  "class ORXBack 8195 1 APPICON arrow colour:255\n",
        }
        for case, classes in forged.items():
            with self.subTest(record=case):
                with open(os.path.join(self.registry, f"orx_5721.{stranger.pid}.instance"), "w") as record:
                    record.write(f"p16-instance 1\npid {stranger.pid}\nstart {start_time_of(stranger.pid)}\n"
                                 f"display {display}\nmodule orx_5721\nshared 1\n{classes}")
                program = self.start_program(f"forged-{len(classes)}")
                wait_for(self.picture_shown, "the program's own picture on black")
                shot = self.desktop.quick_screenshot()
                self.assertEqual(shot.at(0, 0), BLACK, "the backdrop is not black")
                code, errors = self.finish(program)
                self.assertEqual(code, 0, errors)
                self.assertGreaterEqual(time.monotonic() - program.started, SOUND_SECONDS, "ended before its sound")
                self.assertEqual(self.records(), [f"orx_5721.{stranger.pid}.instance"], "a live process's record goes")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wave", required=True)
    options, rest = parser.parse_known_args()
    vars(OPTIONS).update(vars(options))
    return run_test_cases(TOOLS, rest)


if __name__ == "__main__":
    sys.exit(main())
