# test_errors.py: every exception class from a real cause, with the client layer's message, and settings the camera
# cannot take changing nothing.
import threading
import time

import pytest

import korvelux


def test_the_classes_are_errors_of_their_python_kinds():
    for cls in (korvelux.NoCamera, korvelux.FirmwareRejected, korvelux.InvalidSetting, korvelux.FrameFailed,
                korvelux.FrameTimedOut, korvelux.Cancelled):
        assert issubclass(cls, korvelux.Error)
    assert issubclass(korvelux.InvalidSetting, ValueError)
    assert issubclass(korvelux.FrameTimedOut, TimeoutError)
    assert not issubclass(korvelux.Error, ValueError)


def test_no_camera_on_the_bus():
    with pytest.raises(korvelux.NoCamera, match="no camera found"):
        korvelux.Camera(simulate=True, sim_faults={"no_camera": 1})


def test_firmware_the_driver_does_not_accept():
    with pytest.raises(korvelux.FirmwareRejected, match=r"it reports 1234\)"):
        korvelux.Camera(simulate=True, sim_faults={"firmware_version": 1234})


def test_an_unknown_fault_or_a_second_open_camera_is_an_error(open_camera):
    with pytest.raises(korvelux.Error, match="no fault named 'no_such_fault'"):
        korvelux.Camera(simulate=True, sim_faults={"no_such_fault": 1})
    open_camera()
    with pytest.raises(korvelux.Error, match="already open"):
        korvelux.Camera(simulate=True)


# A setting, a value the camera cannot take, and the client layer's words for it.
BAD_SETTINGS = [
    ("window", (0, 0, 4000, 10), "does not lie on the 2048 x 1536 sensor"),
    ("window", (2047, 0, 2, 10), "does not lie on the 2048 x 1536 sensor"),
    ("window", (0, 0, 10), "four numbers"),
    ("window", (-1, 0, 10, 10), "the window's x must lie between 0 and 2047, not -1"),
    ("window", (0, 0, 10, -3), "the window's height must lie between 1 and 1536, not -3"),
    ("binning", 3, "the binning must be 1 or 2, not 3"),
    ("exposure_ms", 60001, "longer than the camera's maximum of 60000 ms"),
    ("exposure_ms", -5, "the exposure must lie between 0 and 60000 ms, not -5"),
    ("exposure_ms", 2**40, "the exposure must lie between 0 and 60000 ms, not 1099511627776"),
    ("gain", -1, "the gain must lie between 0 and 100 percent, not -1"),
    ("binning", -2, "the binning must lie between 1 and 2, not -2"),
    ("gain", 101, "the red gain must lie between 0 and 100 percent, not 101"),
    ("gain", (10, 20, 130), "the blue gain must lie between 0 and 100 percent, not 130"),
    ("gain", (10, 20), "one percentage, or three"),
    ("vblank", 70000, "the vertical blanking must lie between 0 and 65510 lines"),
]


@pytest.mark.parametrize("name,value,message", BAD_SETTINGS)
def test_a_value_the_camera_cannot_take_raises_invalid_setting_and_changes_nothing(open_camera, name, value,
                                                                                  message):
    camera = open_camera()
    camera.configure(window=(100, 100, 64, 64), exposure_ms=5, gain=40)
    before = (camera.window, camera.binning, camera.exposure_ms, camera.gain, camera.vblank)
    with pytest.raises(korvelux.InvalidSetting, match=message):
        setattr(camera, name, value)
    with pytest.raises(ValueError):
        camera.configure(**{"binning": 1, name: value})
    assert (camera.window, camera.binning, camera.exposure_ms, camera.gain, camera.vblank) == before
    assert camera.capture().window == (100, 100, 64, 64)


# Numbers that are not whole: every setting the camera counts in whole units refuses them as of the wrong type,
# and one that is whole but out of range as InvalidSetting; neither changes anything.
NOT_WHOLE = [float("nan"), float("inf"), float("-inf"), 1e309, 1.5, 2.0, True, "2"]
OUT_OF_RANGE = [-1, 2**32, 2**64, -(2**63)]


@pytest.mark.parametrize("name", ["exposure_ms", "binning", "vblank", "gain"])
def test_every_kind_of_bad_number_is_refused_and_changes_nothing(open_camera, name):
    camera = open_camera()
    camera.configure(window=(100, 100, 64, 64), exposure_ms=5, gain=40)
    before = (camera.window, camera.binning, camera.exposure_ms, camera.gain, camera.vblank)
    for value in NOT_WHOLE:
        with pytest.raises(TypeError):
            setattr(camera, name, value)
        with pytest.raises(TypeError):
            camera.configure(**{name: value})
    for value in OUT_OF_RANGE:
        with pytest.raises(korvelux.InvalidSetting):
            setattr(camera, name, value)
    assert (camera.window, camera.binning, camera.exposure_ms, camera.gain, camera.vblank) == before


def test_bad_numbers_in_windows_pulses_counts_time_outs_and_the_simulated_speed(open_camera):
    camera = open_camera()
    for value in NOT_WHOLE:
        with pytest.raises(TypeError):
            camera.window = (0, 0, value, 10)
        with pytest.raises(TypeError):
            camera.pulse("north", value)
        with pytest.raises(TypeError):
            camera.guide(1, x_ms=value)
        with pytest.raises(TypeError):
            camera.frames(count=value)
    for value in OUT_OF_RANGE:
        with pytest.raises(korvelux.InvalidSetting):
            camera.pulse("north", value)
        with pytest.raises(korvelux.InvalidSetting):
            camera.guide(value, x_ms=5)
    with pytest.raises(korvelux.InvalidSetting):
        camera.guide(1, x_ms=214748365)
    for timeout in [float("nan"), float("-inf"), -1.0]:
        with pytest.raises(korvelux.InvalidSetting):
            camera.capture(timeout=timeout)
    speed = camera.sim_speed
    bad_speeds = [float("nan"), float("inf"), float("-inf"), 1e309, 0.0, -1.0, 1e5]
    for value in bad_speeds:
        with pytest.raises(korvelux.InvalidSetting):
            camera.sim_speed = value
    assert camera.sim_speed == speed
    assert camera.window == (0, 0, 2048, 1536)
    camera.close()
    for value in bad_speeds:
        with pytest.raises(korvelux.InvalidSetting):
            korvelux.Camera(simulate=True, sim_speed=value)


def test_a_setting_of_the_wrong_type_is_a_type_error(open_camera):
    camera = open_camera()
    for name, value in [("exposure_ms", 1.5), ("binning", "2"), ("window", "0,0,10,10"), ("gain", True)]:
        with pytest.raises(TypeError):
            setattr(camera, name, value)
    with pytest.raises(TypeError):
        camera.configure(exposure=5)


def test_a_frame_the_driver_gives_up_on_fails_and_the_next_one_comes(open_camera):
    camera = open_camera(test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=10)
    camera.set_sim_fault("replug", 1000)  # off the bus, and back a second (of camera time) later
    with pytest.raises(korvelux.FrameFailed, match="the driver gave up on it"):
        camera.capture()
    assert camera.is_open and not camera.is_exposing
    time.sleep(0.1)
    camera.reopen()
    assert camera.capture().data.shape == (48, 64)


def test_a_camera_that_stopped_sending_times_out_and_the_next_frame_comes(open_camera):
    camera = open_camera(speed=1.0, test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=5)
    camera.set_sim_fault("stall_reads", 1)
    started = time.monotonic()
    with pytest.raises(korvelux.FrameTimedOut, match="within the time-out of 0.3 s") as raised:
        camera.capture(timeout=0.3)
    assert isinstance(raised.value, TimeoutError)
    assert time.monotonic() - started < camera.frame_time_budget
    # The caller's time-out returns at once; the exposure it cancelled ends within the driver's second.
    deadline = time.monotonic() + 5
    while camera.is_exposing and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not camera.is_exposing
    camera.set_sim_fault("stall_reads", 0)
    assert camera.capture().data.shape == (48, 64)


def test_cancel_from_another_thread_raises_cancelled_within_a_second(open_camera):
    camera = open_camera(speed=1.0)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=20000)
    camera.cancel()  # nothing in progress: does nothing
    timer = threading.Timer(0.3, camera.cancel)
    timer.start()
    started = time.monotonic()
    with pytest.raises(korvelux.Cancelled, match="was cancelled"):
        camera.capture()
    cancelled_after = time.monotonic() - started - 0.3
    timer.join()
    assert cancelled_after < 1.0, cancelled_after
    assert not camera.is_exposing
    camera.exposure_ms = 5
    assert camera.capture().data.shape == (48, 64)


def test_cancel_ends_frames_with_cancelled(open_camera):
    camera = open_camera(speed=1.0)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=100)
    stream = camera.frames()
    assert next(stream).sequence == 1
    camera.exposure_ms = 20000  # the frames to come take long
    threading.Timer(0.3, camera.cancel).start()
    with pytest.raises(korvelux.Cancelled):
        for _ in stream:
            pass
    assert list(stream) == []


def test_a_closed_camera_refuses_frames(open_camera):
    camera = open_camera()
    camera.close()
    camera.close()
    assert not camera.is_open
    with pytest.raises(korvelux.Error, match="not open"):
        camera.capture()
