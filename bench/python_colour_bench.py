#!/usr/bin/python3
# python_colour_bench.py: Frame.colour() beside numpy's copy of the array it returns, and of the mosaic, per window,
# in one run: the goal is colour() within twice the copy of its own result.
#
#   PYTHONPATH=build/python /usr/bin/python3 bench/python_colour_bench.py [--repeats 200]
#
# Each figure is the fastest of its repeats (the least disturbed on a shared machine), in milliseconds.
import argparse
import time

WINDOWS = [
    ("full 2048 x 1536, bin 1", (0, 0, 2048, 1536), 1),
    ("full 2048 x 1536, bin 2", (0, 0, 2048, 1536), 2),
    ("1023 x 767 at (513, 385)", (513, 385, 1023, 767), 1),
]
GOAL = 2.0


def fastest(call, repeats):
    best = float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - started)
    return 1000 * best


def main():
    parser = argparse.ArgumentParser(description="Frame.colour() beside numpy's copy of its result; a table.")
    parser.add_argument("--repeats", type=int, default=200)
    options = parser.parse_args()
    import korvelux  # here, so that --help answers without the module on the path

    print(f"Frame.colour() beside numpy copies, fastest of {options.repeats}, ms; goal: colour() <= {GOAL:g} x the "
          "copy of its result\n")
    print("| window | colour() | numpy copy of its result | ratio | numpy copy of the mosaic |")
    print("|---|---|---|---|---|")
    with korvelux.Camera(simulate=True, sim_speed=1000) as camera:
        for name, window, binning in WINDOWS:
            camera.configure(window=window, binning=binning, exposure_ms=1)
            frame = camera.capture()
            rgb = frame.colour()
            data = frame.data
            colour_ms = fastest(frame.colour, options.repeats)
            copy_ms = fastest(rgb.copy, options.repeats)
            mosaic_ms = fastest(data.copy, options.repeats)
            ratio = colour_ms / copy_ms
            print(f"| {name} | {colour_ms:.3f} | {copy_ms:.3f} | {ratio:.2f}{'' if ratio <= GOAL else ' MISS'} | "
                  f"{mosaic_ms:.3f} |", flush=True)


if __name__ == "__main__":
    main()
