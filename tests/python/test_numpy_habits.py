# test_numpy_habits.py: the module takes what numpy and pathlib hand a caller (numpy's integers and floats, paths,
# uint8 arrays that came from elsewhere), refuses bools as numbers, and says what each class is when printed.
import errno
import io
import pathlib
import pickle

import numpy
import pytest

import korvelux

# A setting, a value given as numpy (or Python) gives it, and what the camera then holds.
WHOLE_SETTINGS = [
    ("exposure_ms", numpy.int64(100), 100),
    ("exposure_ms", numpy.uint16(7), 7),
    ("exposure_ms", numpy.int32(0), 0),
    ("binning", numpy.uint8(2), 2),
    ("gain", numpy.int16(40), (40, 40, 40)),
    ("gain", numpy.array([10, 20, 30]), (10, 20, 30)),
    ("gain", (numpy.int64(1), 2, numpy.uint32(3)), (1, 2, 3)),
    ("window", numpy.array([8, 4, 64, 48], dtype=numpy.int32), (8, 4, 64, 48)),
    ("window", (numpy.int64(0), numpy.int64(0), 32, 16), (0, 0, 32, 16)),
    ("vblank", numpy.int64(30), 30),
]


@pytest.mark.parametrize("name,value,held", WHOLE_SETTINGS)
def test_numpy_integers_are_whole_numbers(open_camera, name, value, held):
    camera = open_camera()
    setattr(camera, name, value)
    assert getattr(camera, name) == held
    camera.configure(**{name: value})
    assert getattr(camera, name) == held


BOOLS_AND_FLOATS = [
    ("exposure_ms", True, TypeError),
    ("exposure_ms", numpy.bool_(True), TypeError),
    ("exposure_ms", numpy.float64(100.0), TypeError),
    ("exposure_ms", 100.0, TypeError),
    ("binning", False, TypeError),
    ("gain", (True, 2, 3), TypeError),
    ("sim_speed", True, TypeError),
    ("sim_speed", numpy.bool_(False), TypeError),
    ("sim_speed", "2", TypeError),
]


@pytest.mark.parametrize("name,value,error", BOOLS_AND_FLOATS)
def test_bools_are_not_numbers_and_floats_not_whole_numbers(open_camera, name, value, error):
    camera = open_camera()
    before = getattr(camera, name)
    with pytest.raises(error):
        setattr(camera, name, value)
    assert getattr(camera, name) == before


@pytest.mark.parametrize("speed", [numpy.float64(20.0), numpy.float32(20.0), numpy.int64(20), 20])
def test_numpy_numbers_are_real_numbers(open_camera, speed):
    camera = open_camera(speed=speed)
    assert camera.sim_speed == 20.0
    camera.sim_speed = numpy.float32(40.0)
    assert camera.sim_speed == 40.0


def test_numpy_numbers_as_counts_durations_and_time_outs(open_camera):
    camera = open_camera(test_pattern=numpy.int64(1))
    camera.configure(window=(0, 0, 64, 48), exposure_ms=numpy.int64(5))
    assert camera.capture(timeout=numpy.float64(30.0)).data.shape == (48, 64)
    frames = list(camera.frames(count=numpy.uint8(2), timeout=numpy.float32(30.0)))
    assert len(frames) == 2
    camera.pulse("west", numpy.int64(10))
    camera.guide(numpy.uint8(1), x_ms=numpy.int16(10))
    camera.set_sim_fault("test_pattern", numpy.int64(0))
    with pytest.raises(TypeError):
        camera.capture(timeout=True)
    with pytest.raises(TypeError):
        camera.frames(count=True)


PATHS = [
    lambda folder: folder / "frame.fits",
    lambda folder: str(folder / "frame.fits"),
    lambda folder: bytes(folder / "frame.fits"),
]


@pytest.mark.parametrize("path_of", PATHS, ids=["pathlib.Path", "str", "bytes"])
def test_paths_as_python_gives_them_and_a_file_that_exists_is_file_exists_error(open_camera, tmp_path, path_of):
    frame = open_camera().capture()
    path = path_of(tmp_path)
    frame.write_fits(path)
    written = (tmp_path / "frame.fits").read_bytes()
    assert written.startswith(b"SIMPLE  =")
    with pytest.raises(FileExistsError) as raised:
        frame.write_fits(path, colour=True)
    assert raised.value.errno == errno.EEXIST and raised.value.filename == path
    assert (tmp_path / "frame.fits").read_bytes() == written
    with pytest.raises(TypeError, match="must be a path"):
        frame.write_fits(42)


def foreign_uint8_arrays(mosaic):
    """The same mosaic as arrays that came from elsewhere: each has a dtype equal to numpy.uint8's, but not it."""
    yield "pickle", pickle.loads(pickle.dumps(mosaic))
    yield "numpy.load", numpy.load(io.BytesIO(saved(mosaic)))
    yield "big-endian dtype", mosaic.astype(numpy.dtype(">u1"))
    yield "dtype('B')", mosaic.astype(numpy.dtype("B"))
    yield "read-only", readonly(mosaic.copy())
    fits = pytest.importorskip("astropy.io.fits")
    buffer = io.BytesIO()
    fits.PrimaryHDU(mosaic).writeto(buffer)
    buffer.seek(0)
    yield "astropy.io.fits.getdata", fits.getdata(buffer)


def saved(array):
    out = io.BytesIO()
    numpy.save(out, array)
    return out.getvalue()


def readonly(array):
    array.setflags(write=False)
    return array


def test_focus_metrics_takes_uint8_arrays_of_any_origin(open_camera):
    mosaic = open_camera().capture().data
    expected = korvelux.focus_metrics(mosaic)
    for origin, array in foreign_uint8_arrays(mosaic):
        assert array.dtype == numpy.uint8, origin
        assert korvelux.focus_metrics(array) == expected, origin


def test_the_stubs_names_exist_at_run_time():
    from korvelux import FocusMetrics, Gain, Star, Window

    assert set(FocusMetrics.__annotations__) == {"hfr", "fwhm", "stars", "peak", "saturated_percent", "background",
                                                 "noise", "histogram", "brightest"}
    assert set(Star.__annotations__) == {"x", "y", "hfr", "fwhm", "flux", "peak"}
    assert Window.__args__ == (int, int, int, int) and Gain.__args__ == (int, int, int)


def test_metrics_hold_the_fields_of_their_typed_dicts(open_camera):
    camera = open_camera()
    metrics = camera.capture().focus_metrics()
    assert set(metrics) == set(korvelux.FocusMetrics.__annotations__)


def test_every_class_says_what_it_is(open_camera):
    camera = open_camera()
    camera.configure(window=(8, 4, 64, 48), exposure_ms=5)
    assert repr(camera) == "<korvelux.Camera simulated, 64 x 48 at 8,4 bin 1, 5 ms, gain 30/30/30>"
    frame = camera.capture()
    assert repr(frame).startswith("<korvelux.Frame 1: 64 x 48 ")
    with camera.frames(count=1) as stream:
        assert repr(stream).startswith("<korvelux.FrameStream ")
        next(stream)
        assert "1 frame handed over" in repr(stream)
    camera.close()
    assert repr(camera) == "<korvelux.Camera simulated, closed>"
