#!/usr/bin/python3
"""Tests of the end-to-end tests' own desktop: its X server holds on to what its clients set up, and
to the clients still connecting, however its short-lived clients come and go.

usage: desktop_test.py [unittest arguments]
Exits with 77 (skipped) when Xvfb or the desktop tools are not installed."""

import os
import select
import socket
import struct
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Processes, run_test_cases  # noqa: E402

TOOLS = ["Xvfb", "xrandr"]
REPLY_SECONDS = 10
# How long a connection is watched for the server closing it: a reset comes at once.
CLOSE_WATCH_SECONDS = 1


def connection_setup():
    """The first request of a client, least significant byte first, X11.0, no authorisation."""
    return struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0)


class DesktopServer(unittest.TestCase):
    def setUp(self):
        self.processes = Processes()
        self.addCleanup(self.processes.end_all)

    def test_a_client_leaving_resets_nothing(self):
        """What a window manager meets at start-up: it connects while the desktop's own clients come
        and go. A server that reset whenever its last client left would drop both the monitors and
        the connection still being set up."""
        desktop = Desktop(self.processes, 640, 480, window_manager="none")
        connecting = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(connecting.close)
        connecting.connect(f"/tmp/.X11-unix/X{desktop.display[1:]}")

        # One client that sets a monitor and leaves, the only one with its connection set up.
        self.assertEqual(desktop.run(["xrandr", "--setmonitor", "left", "320/100x480/150+0+0", "none"]).returncode, 0)
        # The server says nothing before the setup request: a connection that turns readable was closed.
        self.assertFalse(select.select([connecting], [], [], CLOSE_WATCH_SECONDS)[0],
                         "the server closed a connection still being set up")
        self.assertIn("left", desktop.monitors(), "the monitor was lost")

        connecting.sendall(connection_setup())
        connecting.settimeout(REPLY_SECONDS)
        self.assertEqual(connecting.recv(1), b"\x01", "the connection was not set up")


if __name__ == "__main__":
    sys.exit(run_test_cases(TOOLS, sys.argv[1:]))
