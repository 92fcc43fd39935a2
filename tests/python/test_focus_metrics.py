# test_focus_metrics.py: Frame.focus_metrics() and korvelux.focus_metrics(): the names and values the live view's
# JSON shares, on the simulated sky and on arrays made here.
import math

import numpy
import pytest

import korvelux

NAMES = {"hfr", "fwhm", "stars", "peak", "saturated_percent", "background", "noise", "histogram", "brightest"}


def gaussian_star_field(height, width, sigma, stars, background=20.0, noise=1.5, peak=150.0, seed=3):
    """Gaussian stars of a known width at sub-pixel places on a grid, each pixel's light integrated over it."""
    rng = numpy.random.default_rng(seed)
    light = numpy.zeros((height, width))
    edges_x = numpy.arange(width + 1) - 0.5
    edges_y = numpy.arange(height + 1) - 0.5
    erf = numpy.vectorize(math.erf)
    for x0, y0 in stars:
        fx = numpy.diff(0.5 * erf((edges_x - x0) / (sigma * math.sqrt(2))))
        fy = numpy.diff(0.5 * erf((edges_y - y0) / (sigma * math.sqrt(2))))
        light += peak * 2 * math.pi * sigma**2 * numpy.outer(fy, fx)
    image = light + background + rng.normal(0.0, noise, light.shape)
    return numpy.clip(numpy.round(image), 0, 255).astype(numpy.uint8)


def test_frame_metrics_of_the_simulated_sky(open_camera):
    camera = open_camera()
    camera.configure(window=(512, 384, 1024, 768), exposure_ms=200)
    frame = camera.capture()
    m = frame.focus_metrics()
    assert set(m) == NAMES
    assert len(m["histogram"]) == 256 and sum(m["histogram"]) == frame.data.size
    assert m["peak"] == int(frame.data.max())
    assert m["saturated_percent"] == pytest.approx(100.0 * numpy.count_nonzero(frame.data == 255) / frame.data.size)
    # In focus the simulated seeing is a Gaussian of 1.3 pixels: HFR 1.53, FWHM 3.06.
    assert m["stars"] > 3
    assert m["hfr"] == pytest.approx(1.53, abs=0.3)
    assert m["fwhm"] == pytest.approx(3.06, abs=0.6)
    star = m["brightest"]
    assert 0 <= star["x"] < frame.width and 0 <= star["y"] < frame.height
    # The same figures from the array itself.
    assert korvelux.focus_metrics(frame.data) == m


def test_sizes_of_known_gaussian_stars():
    sigma = 2.0
    places = [(40.3 + 60 * i, 40.7 + 60 * j) for i in range(4) for j in range(3)]
    m = korvelux.focus_metrics(gaussian_star_field(180, 260, sigma, places))
    assert m["stars"] == len(places)
    assert m["hfr"] == pytest.approx(1.1774 * sigma, rel=0.05)
    assert m["fwhm"] == pytest.approx(2.3548 * sigma, rel=0.05)
    assert m["background"] == pytest.approx(20.0, abs=0.3)


def test_no_star_gives_nan_and_strided_arrays_are_read_as_they_look():
    blank = numpy.full((48, 64), 30, dtype=numpy.uint8)
    m = korvelux.focus_metrics(blank)
    assert m["stars"] == 0 and math.isnan(m["hfr"]) and math.isnan(m["fwhm"]) and m["brightest"] is None
    assert m["background"] == pytest.approx(30.0)
    # A view with strides: the pixels it shows, not the memory beneath.
    wide = numpy.zeros((48, 128), dtype=numpy.uint8)
    wide[:, ::2] = 30
    m = korvelux.focus_metrics(wide[:, ::2])
    assert m["histogram"][30] == 48 * 64


@pytest.mark.parametrize(
    "array,error",
    [
        (numpy.zeros((8, 8), dtype=numpy.uint16), TypeError),
        (numpy.zeros((8, 8)), TypeError),
        (numpy.zeros((8, 8), dtype=numpy.int8), TypeError),
        (numpy.zeros((8, 8), dtype=bool), TypeError),
        (numpy.zeros(64, dtype=numpy.uint8), ValueError),
        (numpy.zeros((2, 8, 8), dtype=numpy.uint8), ValueError),
    ],
)
def test_other_arrays_are_refused(array, error):
    with pytest.raises(error):
        korvelux.focus_metrics(array)
