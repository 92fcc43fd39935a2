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


def test_ending_a_stream_ends_only_its_own_exposures(open_camera):
    # Thread A streams three frames while thread B waits in capture(): A's stream ending must not cancel B's frame.
    camera = open_camera(test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=20)
    streaming = threading.Event()
    outcome = {}

    def stream():
        for n, _ in enumerate(camera.frames(count=3)):
            if n == 0:
                streaming.set()

    def capture():
        streaming.wait(30)
        try:
            outcome["frame"] = camera.capture(timeout=10)
        except korvelux.Error as error:  # reported below
            outcome["error"] = error

    for _ in range(3):
        outcome.clear()
        streaming.clear()
        threads = [threading.Thread(target=stream), threading.Thread(target=capture)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        assert "error" not in outcome, outcome
        assert outcome["frame"].data.shape == (48, 64)


def test_a_capture_behind_a_stream_keeps_its_own_time_out(open_camera):
    camera = open_camera(speed=1.0)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=5000)
    with camera.frames() as stream:
        deadline = time.monotonic() + 10
        while not camera.is_exposing and time.monotonic() < deadline:
            time.sleep(0.01)
        started = time.monotonic()
        with pytest.raises(korvelux.FrameTimedOut, match="within the time-out of 0.5 s"):
            camera.capture(timeout=0.5)
        waited = time.monotonic() - started
        # Measured from the call, its wait for the stream's 5 s frame included.
        assert 0.5 <= waited < 2.0, waited
        stream.close()
