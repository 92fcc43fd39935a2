# test_fits.py: Frame.write_fits writes the FITS file the tool writes (the client layer's one writer), read back
# with astropy where installed.
import contextlib
import errno
import os
import resource
import signal

import pytest

fits = pytest.importorskip("astropy.io.fits")


def test_a_mosaic_is_written_with_how_it_was_taken_and_read_back(open_camera, tmp_path):
    camera = open_camera(test_pattern=1)
    camera.configure(window=(11, 5, 101, 33), exposure_ms=20, gain=(20, 30, 45))
    frame = camera.capture()
    path = tmp_path / "frame.fits"
    frame.write_fits(str(path))
    with fits.open(path) as hdus:
        header, data = hdus[0].header, hdus[0].data
        assert header["BITPIX"] == 8 and header["NAXIS"] == 2
        assert (header["NAXIS1"], header["NAXIS2"]) == (101, 33)
        assert header["BAYERPAT"] == "GBRG" == frame.bayer_pattern
        assert header["EXPTIME"] == pytest.approx(0.02)
        assert header["XBINNING"] == header["YBINNING"] == 1
        assert header["ROWORDER"] == "TOP-DOWN"
        assert header["DATE-OBS"] == frame.start_utc.strftime("%Y-%m-%dT%H:%M:%S.%f")[:23]
        assert (data == frame.data).all()


def test_colour_is_written_as_a_cube_of_three_planes(open_camera, tmp_path):
    camera = open_camera(test_pattern=1)
    camera.configure(window=(0, 0, 64, 48), exposure_ms=5)
    frame = camera.capture()
    path = tmp_path / "colour.fits"
    frame.write_fits(str(path), colour=True)
    with fits.open(path) as hdus:
        data = hdus[0].data
        assert data.shape == (3, 47, 64)
        assert "BAYERPAT" not in hdus[0].header
        rgb = frame.colour()
        for plane in range(3):
            assert (data[plane] == rgb[:, :, plane]).all()


def test_an_existing_file_is_never_replaced(open_camera, tmp_path):
    frame = open_camera().capture()
    path = tmp_path / "frame.fits"
    path.write_bytes(b"mine")
    with pytest.raises(OSError):
        frame.write_fits(str(path))
    assert path.read_bytes() == b"mine"


@contextlib.contextmanager
def disk_full_beyond(size):
    """Files of this process cannot grow beyond size, as on a full disk: writes past it fail with EFBIG."""
    previous_limit = resource.getrlimit(resource.RLIMIT_FSIZE)
    previous_action = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, previous_limit[1]))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, previous_limit)
        signal.signal(signal.SIGXFSZ, previous_action)


@pytest.mark.parametrize("colour", [False, True])
def test_a_file_that_cannot_be_written_whole_says_why_and_is_removed(open_camera, tmp_path, colour):
    frame = open_camera().capture()  # the full frame: over 3 MB as a mosaic, over 9 MB in colour
    path = tmp_path / "frame.fits"
    with disk_full_beyond(1 << 20), pytest.raises(OSError, match=os.strerror(errno.EFBIG)):
        frame.write_fits(str(path), colour=colour)
    assert list(tmp_path.iterdir()) == []
