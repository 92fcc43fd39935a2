#!/usr/bin/python3
# python_frames_bench.py: the Python module's frames() against the library's own frame loop and the C++ client
# layer's capture loop, in one run, on the simulated camera at real time, for every window of the frame-rate
# benchmark; prints a table of frames per second and the ratios.
#
#   PYTHONPATH=build/python /usr/bin/python3 bench/python_frames_bench.py [--build build] [--rounds 2]
#
# Each round runs, per window, the library's loop (ThreadedExposure and its semaphore, as a C host of the entry
# points writes it) and the C++ capture() loop, each in a process of its own
# (build/bin/korvelux_client_frame_rate_bench), then frames() in this process twice: taking only each frame's array
# (frame.data), and with numpy's mean of every frame as the caller's work. The best round of each counts, as the
# machine may be shared. The goal: frames() at 99% of the library's loop or more.
import argparse
import os
import subprocess
import time

# name, window, binning, frames per run (about 10 s at real time)
WINDOWS = [
    ("full 2048 x 1536, bin 1", (0, 0, 2048, 1536), 1, 60),
    ("full 2048 x 1536, bin 2", (0, 0, 2048, 1536), 2, 200),
    ("1024 x 768, bin 1", (512, 384, 1024, 768), 1, 200),
    ("1024 x 768, bin 2", (512, 384, 1024, 768), 2, 400),
    ("640 x 480, bin 1", (704, 528, 640, 480), 1, 400),
]
EXPOSURE_MS = 1
GOAL = 0.99


def cpp_loop(build, window, binning, frames, speed, library_loop):
    program = os.path.join(build, "bin", "korvelux_client_frame_rate_bench")
    arguments = [program, "--window", ",".join(map(str, window)), "--binning", str(binning), "--exposure",
                 str(EXPOSURE_MS), "--frames", str(frames), "--time-scale", str(speed)]
    if library_loop:
        arguments.append("--library-loop")
    out = subprocess.run(arguments, check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def python_loop(window, binning, frames, speed, work):
    import korvelux  # here, so that --help answers without the module on the path

    with korvelux.Camera(simulate=True, sim_speed=speed) as camera:
        camera.configure(window=window, binning=binning, exposure_ms=EXPOSURE_MS)
        camera.capture()  # the first frame settles the camera, as in the C++ loops
        stream = camera.frames()
        next(stream)  # the loop is timed from its first frame on
        started = time.perf_counter()
        for _, frame in zip(range(frames), stream):
            work(frame.data)
        seconds = time.perf_counter() - started
        stream.close()
    return frames / seconds


def main():
    parser = argparse.ArgumentParser(description="The Python module's frames() against the library's own frame loop "
                                     "and the C++ client layer's capture loop on the simulated camera; a table of "
                                     "frames per second.")
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--speed", type=float, default=1.0, help="the simulated camera's time scale")
    options = parser.parse_args()

    print(f"frames() against the library's own loop, simulated camera at {options.speed:g} x real time, "
          f"{EXPOSURE_MS} ms exposures, best of {options.rounds} rounds; goal: frames() >= {100 * GOAL:.0f}% of "
          "the library's loop\n")
    print("| window | sensor/s | library/s | C++ capture()/s | frames()/s | frames() / library | "
          "frames() + numpy mean/s | + mean / library |")
    print("|---|---|---|---|---|---|---|---|")
    for name, window, binning, frames in WINDOWS:
        best = {"library": 0.0, "capture": 0.0, "data": 0.0, "mean": 0.0}
        sensor = 0.0
        for _ in range(options.rounds):
            library, sensor = cpp_loop(options.build, window, binning, frames, options.speed, True)
            best["library"] = max(best["library"], library)
            best["capture"] = max(best["capture"],
                                  cpp_loop(options.build, window, binning, frames, options.speed, False)[0])
            best["data"] = max(best["data"], python_loop(window, binning, frames, options.speed, lambda d: d))
            best["mean"] = max(best["mean"], python_loop(window, binning, frames, options.speed, lambda d: d.mean()))
        ratio = best["data"] / best["library"]
        print(f"| {name} | {sensor:.2f} | {best['library']:.2f} | {best['capture']:.2f} | {best['data']:.2f} | "
              f"{100 * ratio:.1f}%{'' if ratio >= GOAL else ' MISS'} | {best['mean']:.2f} | "
              f"{100 * best['mean'] / best['library']:.1f}% |", flush=True)


if __name__ == "__main__":
    main()
