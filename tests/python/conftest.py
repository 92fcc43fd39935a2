# conftest.py: the simulated camera for each test, and the test pattern it sends.
import numpy
import pytest

import korvelux

# Fifty times real time: fast, yet the driver's bulk time-out stays well above a busy host's delays.
TEST_SPEED = 50.0


@pytest.fixture
def open_camera():
    """Opens simulated cameras with the faults given; closes them after the test."""
    opened = []

    def open_(speed=TEST_SPEED, **faults):
        camera = korvelux.Camera(simulate=True, sim_speed=speed, sim_faults=faults)
        opened.append(camera)
        return camera

    yield open_
    for camera in opened:
        camera.close()


@pytest.fixture
def pattern_camera(open_camera):
    return open_camera(test_pattern=1)


def expected_pattern(height, width, first):
    """The camera's test pattern: image byte x of row y of frame n is (x + 3y + n) mod 256; checked against the
    frame's own first byte, so frames the camera dropped on the way do not matter."""
    y, x = numpy.mgrid[0:height, 0:width]
    return ((x + 3 * y + first) % 256).astype(numpy.uint8)
