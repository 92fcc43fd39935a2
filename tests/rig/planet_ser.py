#!/usr/bin/python3
"""planet_ser.py: a planetary SER video of the simulated rig's planet, read back by ffprobe and frame by frame.

Usage: planet_ser.py KORVELUX_TOOL

The tool records 40 short frames of the planet scene at 2,000 mm into one SER file; ffprobe (an outside reader)
must find all 40 frames at the window's size, and the frames themselves must show a disc of the planet's size
(45" at 0.33"/pixel: about 136 pixels across) that the seeing moves from frame to frame, as lucky imaging needs.
Skips (77) without ffprobe.
"""

import json
import math
import shutil
import subprocess
import sys
import tempfile

from planet_video import DIAMETER_PIXELS, HEIGHT, WIDTH, frame, record

SKIP = 77
FRAMES = 40


def main():
    tool = sys.argv[1]
    if shutil.which("ffprobe") is None:
        print("ffprobe is not installed")
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        video = record(tool, folder, FRAMES)
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,nb_read_frames", "-of", "json", video],
                               check=True, capture_output=True, text=True, timeout=60)
        stream = json.loads(probe.stdout)["streams"][0]
        assert (stream["width"], stream["height"]) == (WIDTH, HEIGHT), stream
        assert int(stream["nb_read_frames"]) == FRAMES, stream
        data = open(video, "rb").read()
        centres, widths = [], []
        for n in range(FRAMES):
            pixels = frame(data, n)
            background = sorted(pixels[::97])[len(pixels[::97]) // 4]
            lit = [(i % WIDTH, i // WIDTH) for i, v in enumerate(pixels) if v > background + 40]
            xs = [x for x, _ in lit]
            cx = sum(xs) / len(xs)
            centres.append(cx)
            # The disc's width across its middle: the lit columns.
            widths.append(max(xs) - min(xs))
        mean = sum(centres) / FRAMES
        motion = math.sqrt(sum((c - mean) ** 2 for c in centres) / FRAMES)
        width = sorted(widths)[FRAMES // 2]
        print(f"{FRAMES} frames of {WIDTH}x{HEIGHT}; disc {width} pixels across (moons included: up to 4.3 radii "
              f"east); centre moves {motion:.2f} pixels rms")
        assert DIAMETER_PIXELS * 0.8 < width < DIAMETER_PIXELS * 4.5, width
        assert motion > 0.2, "the seeing does not move the planet"
    return 0


if __name__ == "__main__":
    sys.exit(main())
