#!/usr/bin/python3
"""planet_stack_siril.py: Siril stacks the planetary SER video the tool records of the simulated rig's planet.

Usage: planet_stack_siril.py KORVELUX_TOOL

The tool records 40 frames of the planet; siril-cli, headless, opens the SER file as its sequence and stacks it
(sigma-clipped mean), as a planetary imager's script does. The stacked FITS image must hold the planet: a disc of the
planet's size (about 136 pixels across at 2,000 mm) near the window's centre, with at least three times the signal
to noise of a single frame (40 frames: about six). Siril 1.0's scripts register by stars only (planetary
registration is in its window alone), so the frames are stacked as the camera framed them. Skips (77) without
siril-cli.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy
from astropy.io import fits

from planet_video import DIAMETER_PIXELS, HEIGHT, WIDTH, frame, record

SKIP = 77
FRAMES = 40
SCRIPT = """requires 1.0.0
setext fit
stack planet rej 3 3 -nonorm -out=stacked
"""


def cells(image):
    """Each 2 x 2 cell of the mosaic summed, so the colour pattern does not count as structure."""
    image = numpy.asarray(image, dtype=numpy.float64)
    return image.reshape(HEIGHT // 2, 2, WIDTH // 2, 2).sum(axis=(1, 3))


def measure(image):
    """The disc (area-equivalent diameter in pixels, centre in pixels) and its signal to noise against the corners'
    sky, of a WIDTH x HEIGHT image."""
    c = cells(image)
    # The corners, above and below the equator where the moons stand, are sky.
    corners = numpy.concatenate([c[:20, :30].ravel(), c[:20, -30:].ravel(), c[-20:, :30].ravel(),
                                 c[-20:, -30:].ravel()])
    sky, noise = corners.mean(), corners.std()
    disc = c > sky + 0.3 * (numpy.percentile(c, 99.5) - sky)
    ys, xs = numpy.nonzero(disc)
    diameter = 2 * 2 * math.sqrt(disc.sum() / math.pi)
    centre = (2 * xs.mean() + 1, 2 * ys.mean() + 1)
    return diameter, centre, (c[disc].mean() - sky) / noise


def main():
    tool = sys.argv[1]
    siril = shutil.which("siril-cli")
    if siril is None:
        print("siril-cli is not installed (Debian's siril package; scripts/install-deps installs it)")
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        video = record(tool, folder, FRAMES)
        os.rename(video, os.path.join(folder, "planet.ser"))
        with open(os.path.join(folder, "stack.ssf"), "w") as script:
            script.write(SCRIPT)
        # Siril keeps its settings under the home folder: one of the test's own, so no run sees another's.
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, ".config"))
        run = subprocess.run([siril, "-d", folder, "-s", os.path.join(folder, "stack.ssf")], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        stacked_path = os.path.join(folder, "stacked.fit")
        if run.returncode != 0 or not os.path.exists(stacked_path):
            print(run.stdout[-3000:], run.stderr[-3000:])
            raise AssertionError(f"siril-cli failed ({run.returncode}) or wrote no stacked image")
        stacked = fits.getdata(stacked_path)
        assert stacked.shape == (HEIGHT, WIDTH), stacked.shape
        with open(os.path.join(folder, "planet.ser"), "rb") as f:
            data = f.read()
        single = numpy.frombuffer(frame(data, 0), dtype=numpy.uint8).reshape(HEIGHT, WIDTH)

        diameter, centre, snr = measure(stacked)
        single_diameter, _, single_snr = measure(single)
        print(f"stacked by Siril: disc {diameter:.0f} pixels across (expected {DIAMETER_PIXELS:.0f}) at "
              f"({centre[0]:.0f}, {centre[1]:.0f}), signal to noise {snr:.0f}; one frame: disc "
              f"{single_diameter:.0f} pixels, signal to noise {single_snr:.0f}")
        # Area-equivalent: the oblate disc is a little narrower than its equator.
        assert DIAMETER_PIXELS * 0.8 < diameter < DIAMETER_PIXELS * 1.15, diameter
        # The mount's periodic error (10", 30 pixels here) and drift move the planet about the window's centre.
        assert abs(centre[0] - WIDTH / 2) < 60 and abs(centre[1] - HEIGHT / 2) < 45, centre
        assert snr > 3 * single_snr, (snr, single_snr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
