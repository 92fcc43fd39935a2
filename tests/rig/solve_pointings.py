#!/usr/bin/python3
"""solve_pointings.py: frames of the simulated rig at known pointings, solved blind by astrometry.net's solve-field.

Usage: solve_pointings.py KORVELUX_TOOL

For a few pointings at both binnings the tool captures one frame of the catalogue sky with the default rig (mount,
seeing, hot pixels, noise), and solve-field, given only the image scale, must put the frame's centre within 2
arc-minutes of the pointing. Skips (77) where solve-field or Debian's Tycho-2 index files are missing.
"""

import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
ARCSEC_PER_PIXEL = 206.264806 * 3.2 / 400  # the rig's default 400 mm and the sensor's 3.2 um pixels
POINTINGS = [(83.8, -5.4), (10.68, 41.27), (201.3, -43.0), (300.0, 75.0)]
TOLERANCE_ARCMIN = 2.0


def separation_arcmin(ra1, dec1, ra2, dec2):
    r = math.radians
    c = math.sin(r(dec1)) * math.sin(r(dec2)) + math.cos(r(dec1)) * math.cos(r(dec2)) * math.cos(r(ra1 - ra2))
    return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 60


def main():
    tool = sys.argv[1]
    if shutil.which("solve-field") is None or not glob.glob("/usr/share/astrometry/index-tycho2-*.fits"):
        print("solve-field or the astrometry-data-tycho2 index files are not installed")
        return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for ra, dec in POINTINGS:
            for binning in (1, 2):
                out = os.path.join(folder, f"{ra}_{dec}_{binning}")
                os.mkdir(out)
                subprocess.run([tool, "capture", "--simulate", "--sim-speed", "100", "--sim-pointing", f"{ra},{dec}",
                                "--sim-seed", "1", "--bin", str(binning), "--exposure", "2000", "--format", "fits",
                                "--output", out],
                               check=True, capture_output=True, timeout=120)
                (frame,) = glob.glob(os.path.join(out, "*.fits"))
                scale = ARCSEC_PER_PIXEL * binning
                # Bounded: a CPU limit per field and a time-out over all of it.
                solved = subprocess.run(["solve-field", "--overwrite", "--no-plots", "--no-verify", "--dir",
                                         os.path.join(out, "solved"), "--scale-units", "arcsecperpix", "--scale-low",
                                         str(scale * 0.9), "--scale-high", str(scale * 1.1), "--cpulimit", "20",
                                         frame], capture_output=True, text=True, timeout=180)
                found = re.search(r"Field center: \(RA,Dec\) = \(([-\d.]+), ([-\d.]+)\) deg", solved.stdout)
                what = f"pointing {ra}, {dec} at binning {binning}"
                if not found:
                    failures.append(f"{what}: not solved\n{solved.stdout[-2000:]}")
                    continue
                off = separation_arcmin(ra, dec, float(found.group(1)), float(found.group(2)))
                print(f"{what}: solved at {found.group(1)}, {found.group(2)}, {off:.2f}' away")
                if off > TOLERANCE_ARCMIN:
                    failures.append(f"{what}: solved {off:.2f}' away")
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
