# test_process_exit.py: the process around the module: the interpreter exits cleanly while daemon threads wait for
# frames, and a process forked from one with an open camera gets a clear error instead of a wait that never ends.
import os
import subprocess
import sys
import textwrap

import pytest

# Each a script's body run with a simulated camera open as `camera`, whose daemon threads still wait for frames (in
# frames(), in capture(), both) when the main thread leaves.
DAEMONS = {
    "frames": """
        def work():
            for frame in camera.frames():
                busy.set()
        threads = [work]
    """,
    "capture": """
        def work():
            while True:
                camera.capture()
                busy.set()
        threads = [work]
    """,
    "frames and capture": """
        def streaming():
            for frame in camera.frames():
                busy.set()
        def capturing():
            while True:
                camera.capture(timeout=10)
        threads = [streaming, capturing]
    """,
    "a camera left to the exit": """
        def work():
            for frame in korvelux.Camera(simulate=True, sim_speed=50).frames():
                busy.set()
        camera.close()
        threads = [work]
    """,
}

DAEMON_SCRIPT = """
import threading
import korvelux
camera = korvelux.Camera(simulate=True, sim_speed=50)
camera.configure(window=(0, 0, 64, 48), exposure_ms=20)
busy = threading.Event()
{body}
for work in threads:
    threading.Thread(target=work, daemon=True).start()
busy.wait(30)
print("leaving", flush=True)
"""


@pytest.mark.parametrize("name", DAEMONS)
def test_the_interpreter_exits_cleanly_while_daemon_threads_wait_for_frames(name):
    script = DAEMON_SCRIPT.format(body=textwrap.dedent(DAEMONS[name]))
    # A few times over: the exit meets the threads at a different point of their wait each time.
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=os.environ)
        assert done.stdout == "leaving\n"
        assert done.returncode == 0, done.stderr
        assert "terminate" not in done.stderr and "Fatal" not in done.stderr, done.stderr


FORK_SCRIPT = """
import os
import korvelux

camera = korvelux.Camera(simulate=True, sim_speed=50)
camera.configure(window=(0, 0, 64, 48), exposure_ms=5)
camera.capture()
stream = camera.frames()
next(stream)
pid = os.fork()
if pid == 0:
    for name, call in [("capture", lambda: camera.capture(timeout=5)), ("frames", lambda: next(stream)),
                       ("settings", lambda: setattr(camera, "exposure_ms", 10)),
                       ("open", lambda: korvelux.Camera(simulate=True))]:
        try:
            call()
            print("child", name, "went on", flush=True)
        except korvelux.Error as error:
            print("child", name, type(error).__name__, "forked" in str(error), flush=True)
    print("child", repr(camera), camera.is_open, flush=True)
    raise SystemExit(0)  # the interpreter's own exit, the module's clean-up included
_, status = os.waitpid(pid, 0)
print("parent", next(stream).data.shape, camera.capture().data.shape, os.waitstatus_to_exitcode(status), flush=True)
"""


def test_a_forked_child_gets_a_clear_error_and_the_parent_goes_on():
    done = subprocess.run([sys.executable, "-c", FORK_SCRIPT], capture_output=True, text=True, timeout=60,
                          env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "child capture Error True",
        "child frames Error True",
        "child settings Error True",
        "child open Error True",
        "child <korvelux.Camera opened before fork(), not usable here> False",
        "parent (48, 64) (48, 64) 0",
    ]
