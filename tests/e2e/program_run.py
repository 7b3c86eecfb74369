"""Runs of the program under test as the end-to-end scripts make them, on whatever display a test
sets up: its sound as SDL's disk audio driver writes it, the screen the headless backend draws for
comparison, and the checks of a run's end. The scripts fill OPTIONS (program, wave) from their
arguments."""

import argparse
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from desktop import Image, Processes

RUN_LIMIT_SECONDS = 30      # a run that lasts longer has hung
PICTURE_LIMIT_SECONDS = 15  # from start to the picture on the screen
LATE_END_SECONDS = 1.5      # a run may end this much after its sound
LATE_START_SECONDS = 0.5    # the most silence a device may play before the sound's first frame
DISK_AUDIO_LINES = 2        # the disk driver's warning on standard error

OPTIONS = argparse.Namespace()


def sound_samples(wave_path):
    """The data chunk of a RIFF WAVE file and its frames per second (8-bit mono here)."""
    with open(wave_path, "rb") as wave:
        data = wave.read()
    at, rate, samples = 12, None, None
    while at + 8 <= len(data):
        chunk, size = struct.unpack("<4sI", data[at:at + 8])
        if chunk == b"fmt ":
            rate = struct.unpack("<I", data[at + 12:at + 16])[0]
        elif chunk == b"data":
            samples = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return samples, rate


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def read_bmp(path):
    """A 24-bit bottom-up BMP, as the headless backend saves its screen."""
    with open(path, "rb") as bmp:
        data = bmp.read()
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    stride = (width * 3 + 3) // 4 * 4
    pixels = []
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:]
        pixels += [row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x] for x in range(width)]
    return Image(width, height, pixels)


def leading_silence(samples):
    """How many 8-bit samples at the start are silence (0x80)."""
    return len(samples) - len(samples.lstrip(b"\x80"))


class ProgramRunTest(unittest.TestCase):
    """Processes ended by id, a private working directory with a runtime directory in it, the sound
    the program plays; runs of the program and the checks of them."""

    def setUp(self):
        self.processes = Processes()
        self.work = tempfile.mkdtemp(prefix="orx-e2e-")
        self.runtime = os.path.join(self.work, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.samples, self.rate = sound_samples(OPTIONS.wave)
        self.sound_seconds = len(self.samples) / self.rate

    def tearDown(self):
        self.processes.end_all()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_run(self, env, audio_file):
        """The program started in `env`; `audio_file` is where its sound is to be found."""
        process = self.processes.start([OPTIONS.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       text=True)
        process.audio_file = audio_file
        process.started = time.monotonic()
        return process

    def finish(self, process):
        """Waits for the run's end; its exit code, its length in seconds and its standard error."""
        try:
            errors = process.communicate(timeout=RUN_LIMIT_SECONDS)[1]
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {RUN_LIMIT_SECONDS} s")
        return process.returncode, time.monotonic() - process.started, errors

    def expected_screen(self, width, height):
        """The screen as the headless backend draws it: the same platform, the same pixels."""
        bmp = os.path.join(self.work, f"expected-{width}x{height}.bmp")
        env = {key: value for key, value in os.environ.items() if not key.startswith(("SDL_", "P16_"))}
        env.update(P16_BACKEND="headless", P16_SCREEN_SIZE=f"{width}x{height}", P16_AUDIO="fast",
                   P16_SAVE_SCREEN=bmp, XDG_RUNTIME_DIR=self.runtime)
        subprocess.run([OPTIONS.program], env=env, timeout=RUN_LIMIT_SECONDS, check=True, capture_output=True)
        return read_bmp(bmp)

    def wait_for_screen(self, screen, expected, limit=PICTURE_LIMIT_SECONDS):
        """Seconds until `screen` (a Desktop or a Compositor) shows `expected`, or None."""
        started = time.monotonic()
        while time.monotonic() - started < limit:
            if screen.shows(expected):
                return time.monotonic() - started
            time.sleep(0.01)
        return None

    def assert_presented(self, screen, expected, program, where):
        """`screen` (a Desktop or a Compositor) comes to show `expected` while `program` runs; if
        it does not, the failure says how the program ended, if it has."""
        deadline = time.monotonic() + PICTURE_LIMIT_SECONDS
        while not screen.shows(expected):
            if program.poll() is not None:
                self.fail(f"the presentation never showed {where}; the program ended with {program.returncode}, "
                          f"saying: {program.communicate()[1]!r}")
            if time.monotonic() > deadline:
                self.fail(f"the presentation never showed {where} within {PICTURE_LIMIT_SECONDS} s")
            time.sleep(0.01)

    def assert_whole_sound(self, audio_file):
        played = read_file(audio_file)
        # SDL plays silence while a device it has just opened is still paused, before the first
        # frames reach it; a busy machine can stretch that moment. Silence in front of the sound
        # only delays it, so the sound is looked for after whatever silence leads the recording.
        lead = leading_silence(played) - leading_silence(self.samples)
        self.assertGreaterEqual(lead, 0, "the start of the sound is missing")
        self.assertLessEqual(lead, self.rate * LATE_START_SECONDS, "the sound began long after its device opened")
        heard = played[lead:]
        self.assertGreaterEqual(len(heard), len(self.samples), "the sound was cut short")
        first = next((at for at, (got, wanted) in enumerate(zip(heard, self.samples)) if got != wanted), None)
        self.assertIsNone(first, f"the samples heard are not the sound's from byte {first} of {len(self.samples)}: "
                                 f"{heard[first or 0:(first or 0) + 16].hex()} for {self.samples[first or 0:(first or 0) + 16].hex()}")
        self.assertEqual(set(heard[len(self.samples):]) - {0x80}, set(), "something other than silence follows")

    def assert_clean_end(self, code, seconds, errors):
        self.assertEqual(code, 0, errors)
        self.assertGreaterEqual(seconds, self.sound_seconds, "ended before the sound had been heard")
        self.assertLess(seconds, self.sound_seconds + LATE_END_SECONDS, "ended long after the sound")
        self.assertEqual(len(errors.splitlines()), DISK_AUDIO_LINES, errors)
        self.assertNotIn("platform:", errors)

    def registry_records(self):
        directory = os.path.join(self.runtime, "p16-instances")
        if not os.path.isdir(directory):
            return []
        return [read_file(os.path.join(directory, name)).decode() for name in sorted(os.listdir(directory))
                if name.endswith(".instance")]
