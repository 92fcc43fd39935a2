"""planet_video.py: the planetary SER video the rig tests record with the tool: the rig's planet at 2,000 mm
(45" at 0.33"/pixel: about 136 pixels across) in a 512 x 384 window at the sensor's centre, 20 ms frames under 2" of
seeing."""

import glob
import os
import subprocess

WIDTH, HEIGHT = 512, 384
SER_HEADER = 178
DIAMETER_PIXELS = 45 / (206.264806 * 3.2 / 2000)


def record(tool, folder, frames):
    """Records the video into folder with the tool; returns the SER file's path."""
    subprocess.run([tool, "capture", "--simulate", "--sim-speed", "50", "--sim-focal-length", "2000",
                    "--sim-rig-set", "planet=1", "--sim-seeing", "2", "--exposure", "20", "--gain", "10",
                    "--roi", f"768,576,{WIDTH},{HEIGHT}", "--count", str(frames), "--format", "ser",
                    "--output", folder], check=True, capture_output=True, timeout=120)
    (video,) = glob.glob(os.path.join(folder, "*.ser"))
    return video


def frame(data, n):
    """Frame n of the SER file's bytes: WIDTH x HEIGHT bytes, row after row."""
    return data[SER_HEADER + n * WIDTH * HEIGHT:SER_HEADER + (n + 1) * WIDTH * HEIGHT]
