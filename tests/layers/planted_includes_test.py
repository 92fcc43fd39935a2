#!/usr/bin/python3
"""planted_includes_test.py: scripts/check-layers passes the tree as it is and fails on each wrong include planted in
a copy of it, naming the file and line."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-layers")

# (file the include is planted in, the include): one edge of each kind the layers forbid.
PLANTED = [
    ("src/usb/control_protocol.cpp", '"driver/identity.h"'),  # a subsystem on the driver
    ("src/wire/byte_order.h", '"usb/usb_host.h"'),  # the bottom layer on one above it
    ("src/image/frame_output.cpp", '"exposure/exposure_state.h"'),  # a cycle: exposure uses image
    ("src/camera/capture_settings.cpp", '"korvelux/client/camera.h"'),  # the core on the client layer
    ("sim/camera_model.h", '"usb/usb_host.h"'),  # the sim model on the driver's USB interface
    ("sim/sky.cpp", '"support/sim_camera_fixture.h"'),  # the simulator on the tests
    ("client/src/library.cpp", '"usb/device_handles.h"'),  # the client layer on the core
    ("tools/main.cpp", '"korvelux/sim.h"'),  # a front end on the C entry points
    ("fuzz/image_fuzz.cpp", '"support/sim_camera_fixture.h"'),  # fuzz on the tests' own files
    ("bench/frame_loop.cpp", '"contract/usb_contract.h"'),  # bench on the tests' own files
    ("fixtures/driver_script.cpp", '"support/sim_camera_fixture.h"'),  # the shared fixtures on the tests
    ("http/worker_pool.cpp", '"korvelux/client/camera.h"'),  # the HTTP layer on the client layer
    ("live/live_loop.cpp", '"camera_device.h"'),  # one front end's parts on another's
    ("alpaca/router.cpp", '"live_feed.h"'),  # the Alpaca server on the live view
    ("analysis/src/focus_metrics.cpp", '"korvelux/client/library.h"'),  # the pure analysis on the session
    ("formats/src/fits_file.cpp", '"korvelux/client/frame.h"'),  # the file formats on the session
    ("client/src/camera.cpp", '"korvelux/formats/fits_file.h"'),  # the session on the file formats
    ("alpaca/image_bytes.cpp", '"korvelux/formats/fits_file.h"'),  # the Alpaca server, which writes no file
    ("imaging/src/cfa_pattern.cpp", '"korvelux/analysis/focus_metrics.h"'),  # the image types on a room above
]


def run_check(root):
    return subprocess.run([CHECK, "--root", root, "--quiet"], capture_output=True, text=True)


class PlantedIncludes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korvelux-layers-")
        cls.root = os.path.join(cls.work, "tree")
        ignore = shutil.ignore_patterns(".git", "build*", "corpus", "captures", "*.hex", "*.png", "*.fits")
        shutil.copytree(SOURCE, cls.root, ignore=ignore, symlinks=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_tree_as_it_is_passes(self):
        result = run_check(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_wrong_include_fails_with_its_place(self):
        for relative, include in PLANTED:
            with self.subTest(file=relative, include=include):
                path = os.path.join(self.root, relative)
                self.assertTrue(os.path.exists(path), f"{relative} is gone: choose another file to plant in")
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                lines = original.split("\n")
                lines.insert(1, f"#include {include}")
                try:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write("\n".join(lines))
                    result = run_check(self.root)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"{relative}:2: #include {include.strip(chr(34))}", result.stdout)


if __name__ == "__main__":
    sys.exit(unittest.main())
