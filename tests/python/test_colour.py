# test_colour.py: colour that stays right on the sensor's mosaic: a red star is red in every window, and windows
# at any column deliver exactly the pixels asked.
import numpy
import pytest

STAR = (1025, 768)  # the red star's brightest site on the sensor (its centre is at 1024.5, 768.5), a red site

# Windows around the star at both row and width parities and both binnings.
STAR_WINDOWS = [
    ((992, 736, 64, 64), 1), ((992, 737, 64, 64), 1), ((992, 736, 65, 64), 1), ((992, 737, 65, 64), 1),
    ((960, 704, 128, 128), 2), ((960, 705, 128, 128), 2), ((960, 704, 130, 128), 2), ((960, 705, 130, 129), 2),
]


def excess_light(rgb):
    """Light above the sky in each plane: every sample over the plane's median, beyond the read noise."""
    light = []
    for plane in range(3):
        values = rgb[:, :, plane].astype(numpy.int64)
        above = values - numpy.median(values)
        light.append(int(above[above > 6].sum()))
    return light


@pytest.mark.parametrize("window,binning", STAR_WINDOWS)
def test_a_red_star_is_red(open_camera, window, binning):
    camera = open_camera(red_star=1)
    camera.configure(window=window, binning=binning, exposure_ms=100, gain=0)
    red, green, blue = excess_light(camera.capture().colour())
    assert red > 500
    assert red > 10 * max(green, blue, 1), (red, green, blue)


# (x, y) of a window's first pixel and the pattern of the pixels delivered there.
PATTERNS = [((992, 736), "GRBG"), ((992, 737), "BGGR"), ((993, 736), "RGGB"), ((993, 737), "GBRG")]


@pytest.mark.parametrize("origin,pattern", PATTERNS)
def test_a_window_delivers_exactly_its_pixels_at_any_column_and_row(open_camera, origin, pattern):
    camera = open_camera(red_star=1)
    x, y = origin
    camera.configure(window=(x, y, 64, 64), exposure_ms=100, gain=0)
    frame = camera.capture()
    row, column = numpy.unravel_index(numpy.argmax(frame.data), frame.data.shape)
    assert (column + x, row + y) == STAR
    assert frame.bayer_pattern == pattern
