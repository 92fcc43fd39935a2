# test_fits.py: Frame.write_fits writes the FITS file the tool writes, read back with astropy where installed.
import pytest

import korvelux


def test_a_frame_is_written_as_fits_and_read_back(open_camera, tmp_path):
    if not hasattr(korvelux.Frame, "write_fits"):
        pytest.skip("write_fits waits for the FITS writer the tool and the module will share in the client layer")
    fits = pytest.importorskip("astropy.io.fits")
    camera = open_camera(test_pattern=1)
    camera.configure(window=(10, 5, 101, 33), exposure_ms=20, gain=(20, 30, 45))
    frame = camera.capture()
    path = tmp_path / "frame.fits"
    frame.write_fits(str(path))
    with fits.open(path) as hdus:
        header, data = hdus[0].header, hdus[0].data
        assert header["BITPIX"] == 8
        assert (header["NAXIS1"], header["NAXIS2"]) == (101, 33)
        assert header["BAYERPAT"] == frame.bayer_pattern
        assert header["EXPTIME"] == pytest.approx(0.02)
        assert header["ROWORDER"] == "TOP-DOWN"
        assert (data == frame.data).all()
