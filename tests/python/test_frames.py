# test_frames.py: frames as numpy arrays: the test pattern at several windows and binnings, what a frame says of
# itself, arrays that outlive their frame and camera, and frames() in order while the caller works.
import datetime
import gc
import time

import numpy
import pytest

import korvelux
from conftest import expected_pattern

# window, binning, then the image's (height, width) and pattern. The image is exactly the window: at binning 1 its
# first pixel is the window's first sensor pixel, at binning 2 pixel (x / 2, y / 2) of the binned full frame, which
# is a mosaic of the sensor's pattern (even rows green/red, odd rows blue/green); sizes halve rounding down.
WINDOWS = [
    ((0, 0, 64, 48), 1, (48, 64), "GRBG"),
    ((10, 5, 101, 33), 1, (33, 101), "BGGR"),
    ((11, 5, 101, 33), 1, (33, 101), "GBRG"),
    ((11, 6, 100, 33), 1, (33, 100), "RGGB"),
    ((8, 2, 206, 40), 2, (20, 103), "BGGR"),
    ((6, 3, 130, 41), 2, (20, 65), "GBRG"),
    ((0, 0, 2048, 1536), 1, (1536, 2048), "GRBG"),
    ((0, 0, 2048, 1536), 2, (768, 1024), "GRBG"),
]


@pytest.mark.parametrize("window,binning,shape,pattern", WINDOWS)
def test_data_is_the_test_pattern_at_every_window_and_binning(pattern_camera, window, binning, shape, pattern):
    camera = pattern_camera
    camera.configure(window=window, binning=binning, exposure_ms=20, gain=(20, 30, 45))
    before = datetime.datetime.now(datetime.timezone.utc)
    frame = camera.capture()
    after = datetime.datetime.now(datetime.timezone.utc)

    data = frame.data
    assert isinstance(data, numpy.ndarray)
    assert data.dtype == numpy.uint8 and data.shape == shape
    assert data.flags["C_CONTIGUOUS"] and not data.flags["WRITEABLE"]
    numpy.testing.assert_array_equal(data, expected_pattern(*shape, int(data[0, 0])))
    assert (frame.height, frame.width) == shape
    assert frame.bayer_pattern == pattern
    assert frame.window == window and frame.binning == binning
    assert frame.exposure_ms == 20 and frame.gain == (20, 30, 45)
    assert frame.start_utc.tzinfo == datetime.timezone.utc
    assert before - datetime.timedelta(milliseconds=1) <= frame.start_utc <= after
    assert frame.sequence == 1


def test_data_shares_the_frames_pixels(pattern_camera):
    frame = pattern_camera.capture()
    first, second = frame.data, frame.data
    assert first is second
    # The array's memory is the frame's, not a copy the array owns.
    assert not first.flags["OWNDATA"] and first.base is not None
    with pytest.raises(ValueError):
        first[0, 0] = 1


def test_an_array_outlives_its_frame_and_camera(open_camera):
    camera = open_camera(test_pattern=1)
    camera.window = (0, 0, 640, 480)
    frame = camera.capture()
    data = frame.data
    colour = frame.colour()
    expected = data.copy()
    del frame
    camera.close()
    del camera
    gc.collect()
    # Another camera's frames land in new memory; the old array still reads its own.
    with korvelux.Camera(simulate=True, sim_speed=50, sim_faults={"test_pattern": 1}) as other:
        other.window = (0, 0, 640, 480)
        other.capture()
    numpy.testing.assert_array_equal(data, expected)
    assert colour.shape == (479, 640, 3)


def test_frames_come_in_order_and_the_next_exposure_runs_while_the_caller_works(open_camera):
    camera = open_camera(speed=1.0, test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=200)
    frames, done_with = [], []
    for frame in camera.frames(count=5):
        frames.append(frame)
        time.sleep(0.15)  # the caller's work on the frame
        done_with.append(datetime.datetime.now(datetime.timezone.utc))
    assert [f.sequence for f in frames] == list(range(1, 6))
    for f in frames:
        numpy.testing.assert_array_equal(f.data, expected_pattern(48, 64, int(f.data[0, 0])))
    # Each exposure began while the caller still worked on the frame before it.
    for k in range(4):
        assert frames[k + 1].start_utc < done_with[k], k


def test_frames_ends_at_the_count_and_when_the_loop_is_left(pattern_camera):
    camera = pattern_camera
    camera.window = (0, 0, 64, 48)
    assert len(list(camera.frames(3))) == 3
    assert list(camera.frames(0)) == []
    with camera.frames() as stream:
        for n, _ in enumerate(stream):
            if n == 4:
                break
    # The stream's capture thread has ended: the camera takes a frame at once.
    assert not camera.is_exposing
    assert camera.capture().data.shape == (48, 64)


def test_a_stream_keeps_its_camera_open():
    # The Camera is made in the loop's own expression: only the stream holds it.
    frames = [f.sequence for f in korvelux.Camera(simulate=True, sim_speed=50).frames(count=3)]
    assert frames == [1, 2, 3]
    gc.collect()
    # The stream and its camera are gone once the loop is: the next camera opens.
    korvelux.Camera(simulate=True, sim_speed=50).close()


def test_colour_of_a_frame_is_an_rgb_array(pattern_camera):
    camera = pattern_camera
    camera.configure(window=(0, 1, 65, 33), exposure_ms=5)
    frame = camera.capture()
    n = int(frame.data[0, 0])
    rgb = frame.colour()
    assert rgb.dtype == numpy.uint8 and rgb.shape == (31, 64, 3) and rgb.flags["C_CONTIGUOUS"]
    # A new array of its own, as numpy's functions give.
    assert rgb.flags["OWNDATA"] and rgb.flags["WRITEABLE"] and rgb is not frame.colour()
    # The blue/green first row is left out: pixel (0, 0) pairs mosaic rows 1 (green 3+n, red 4+n) and 2
    # (blue 6+n, green 7+n); the routine's red gain is 9/8 and green the mean of the two sites.
    assert frame.colour_origin == (0, 1)
    red = min(255, (4 + n) + ((4 + n) >> 3))
    assert tuple(rgb[0, 0]) == (red, 5 + n, 6 + n)
