# test_threads.py: the interpreter runs other threads while a frame is awaited; several threads share a camera;
# Ctrl-C ends a capture.
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import korvelux


def count_while(call):
    """How often another Python thread ran its loop while call() ran in this one."""
    stop = threading.Event()
    laps = [0]

    def spin():
        while not stop.is_set():
            laps[0] += 1

    thread = threading.Thread(target=spin)
    thread.start()
    try:
        started = time.monotonic()
        call()
        took = time.monotonic() - started
    finally:
        stop.set()
        thread.join()
    return laps[0], took


def test_another_thread_runs_while_a_frame_is_awaited(open_camera):
    camera = open_camera(speed=1.0)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=500)
    # The same thread's loop beside a plain sleep, which holds no interpreter lock: the capture must let it run
    # about as often (a capture holding the lock would let it run only between the calls).
    laps_sleeping, slept = count_while(lambda: time.sleep(0.5))
    laps_capturing, captured = count_while(camera.capture)
    assert laps_capturing / captured > 0.2 * laps_sleeping / slept, (laps_capturing, captured, laps_sleeping, slept)


def test_threads_share_one_camera(open_camera):
    camera = open_camera(test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=5)
    results, errors = [], []

    def take():
        try:
            for _ in range(5):
                results.append(camera.capture().sequence)
                camera.pulse("west", 10)
                assert camera.firmware_version == 20121005
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=take) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert sorted(results) == list(range(1, 16))


CTRL_C_SCRIPT = textwrap.dedent("""
    import sys, time
    import korvelux
    camera = korvelux.Camera(simulate=True)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=20000)
    print("capturing", flush=True)
    try:
        camera.{call}
    except KeyboardInterrupt:
        started = time.monotonic()
        print("interrupted", camera.is_exposing, flush=True)
        camera.exposure_ms = 5
        print("next", camera.capture().data.shape, flush=True)
""")


@pytest.mark.parametrize("call", ["capture()", "frames().__next__()"])
def test_ctrl_c_ends_a_capture_with_keyboard_interrupt(call):
    process = subprocess.Popen([sys.executable, "-c", CTRL_C_SCRIPT.format(call=call)], stdout=subprocess.PIPE,
                               text=True, env=os.environ)
    try:
        assert process.stdout.readline() == "capturing\n"
        time.sleep(0.5)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        assert process.stdout.readline() == "interrupted False\n"
        assert time.monotonic() - sent < 1.5
        assert process.stdout.readline() == "next (48, 64)\n"
        assert process.wait(timeout=30) == 0
    finally:
        process.kill()
        process.wait()
