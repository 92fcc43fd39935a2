# test_colour.py: colour that stays right on the sensor's mosaic: it is the colour rule read off the frame's own
# mosaic, a red star is red in every window, and windows at any column deliver exactly the pixels asked.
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


def colour_by_the_rule(data, origin, shape):
    """The colour rule read straight off the mosaic: rows paired with the next, the one of even index as a, the
    pattern of a pixel following how many pixels come after it in the row, the last column taking the next row's
    first sample (0 after the last row); red gets 9/8, green is the floor of the mean, all saturate at 255."""
    column, row = origin
    height, width = shape
    lined = data[row:row + height + 1, column:column + width].astype(numpy.int64)
    after = numpy.append(lined[1:, 0], 0)
    rows = numpy.concatenate([lined, after[:, None]], axis=1)
    i = numpy.arange(height)
    a = rows[numpy.where(i % 2 == 0, i, i + 1)]
    b = rows[numpy.where(i % 2 == 0, i + 1, i)]
    a0, a1, b0, b1 = a[:, :-1], a[:, 1:], b[:, :-1], b[:, 1:]
    odd_after = (width - 1 - numpy.arange(width)) % 2 == 1
    blue = numpy.where(odd_after, b0, b1)
    green = numpy.where(odd_after, a0 + b1, b0 + a1) >> 1
    red = numpy.where(odd_after, a1, a0)
    red = red + (red >> 3)
    return numpy.minimum(numpy.stack([red, green, blue], axis=-1), 255).astype(numpy.uint8)


# Every parity of first row and width, both binnings, a full frame, and windows a vector does not divide.
RULE_WINDOWS = [
    ((0, 0, 2048, 1536), 1), ((0, 0, 2048, 1536), 2), ((513, 385, 1023, 767), 1), ((1, 1, 65, 35), 1),
    ((7, 5, 40, 50), 2), ((2, 3, 130, 9), 1),
]


@pytest.mark.parametrize("window,binning", RULE_WINDOWS)
def test_colour_is_the_rule_read_off_the_mosaic(open_camera, window, binning):
    camera = open_camera()
    camera.configure(window=window, binning=binning, exposure_ms=200, gain=100)  # stars whose red saturates
    frame = camera.capture()
    rgb = frame.colour()
    assert rgb.dtype == numpy.uint8 and rgb.flags["C_CONTIGUOUS"]
    expected = colour_by_the_rule(frame.data, frame.colour_origin, rgb.shape[:2])
    numpy.testing.assert_array_equal(rgb, expected)
