#!/usr/bin/python3
# python_frames_bench.py: the Python module's frames() against the C++ client layer's capture loop, in one run, on
# the simulated camera at real time; prints a table of frames per second and their ratio.
#
#   PYTHONPATH=build/python /usr/bin/python3 bench/python_frames_bench.py [--build build] [--rounds 2]
#
# Each round runs, per window, the C++ loop (build/bin/korvelux_client_frame_rate_bench, its own process) and then
# frames() in this process twice: taking only each frame's array (frame.data), and with numpy's mean of every
# frame as the caller's work. The best round of each counts, as the machine may be shared.
import argparse
import os
import subprocess
import time

# name, window, binning, frames per run (about 15 s at real time)
WINDOWS = [
    ("full 2048 x 1536", (0, 0, 2048, 1536), 1, 90),
    ("640 x 480", (704, 528, 640, 480), 1, 600),
]
EXPOSURE_MS = 1


def client_loop(build, window, binning, frames, speed):
    program = os.path.join(build, "bin", "korvelux_client_frame_rate_bench")
    out = subprocess.run([program, "--window", ",".join(map(str, window)), "--binning", str(binning), "--exposure",
                          str(EXPOSURE_MS), "--frames", str(frames), "--time-scale", str(speed)],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def python_loop(window, binning, frames, speed, work):
    import korvelux  # here, so that --help answers without the module on the path

    with korvelux.Camera(simulate=True, sim_speed=speed) as camera:
        camera.configure(window=window, binning=binning, exposure_ms=EXPOSURE_MS)
        camera.capture()  # the first frame settles the camera, as in the C++ loop
        stream = camera.frames()
        next(stream)  # the loop is timed from its first frame on
        started = time.perf_counter()
        for _, frame in zip(range(frames), stream):
            work(frame.data)
        seconds = time.perf_counter() - started
        stream.close()
    return frames / seconds


def main():
    parser = argparse.ArgumentParser(description="The Python module's frames() against the C++ client layer's "
                                     "capture loop on the simulated camera; a table of frames per second.")
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--speed", type=float, default=1.0, help="the simulated camera's time scale")
    options = parser.parse_args()

    print(f"frames() against the C++ client's capture loop, simulated camera at {options.speed:g} x real time, "
          f"{EXPOSURE_MS} ms exposures, best of {options.rounds} rounds\n")
    print("| window | sensor-limited frames/s | C++ client frames/s | Python frames() | rate | "
          "frames() + numpy mean | rate |")
    print("|---|---|---|---|---|---|---|")
    for name, window, binning, frames in WINDOWS:
        best = {"client": 0.0, "data": 0.0, "mean": 0.0}
        sensor = 0.0
        for _ in range(options.rounds):
            client, sensor = client_loop(options.build, window, binning, frames, options.speed)
            best["client"] = max(best["client"], client)
            best["data"] = max(best["data"], python_loop(window, binning, frames, options.speed, lambda d: d))
            best["mean"] = max(best["mean"], python_loop(window, binning, frames, options.speed, lambda d: d.mean()))
        print(f"| {name}, bin {binning} | {sensor:.2f} | {best['client']:.2f} | {best['data']:.2f} | "
              f"{100 * best['data'] / best['client']:.1f}% | {best['mean']:.2f} | "
              f"{100 * best['mean'] / best['client']:.1f}% |", flush=True)


if __name__ == "__main__":
    main()
