# test_rig.py: the simulated rig through the module's keyword arguments and set_sim_rig.
import numpy
import pytest

import korvelux

SPEED = 50.0


def frame_of(camera, exposure_ms=200):
    camera.configure(window=(0, 0, 256, 256), exposure_ms=exposure_ms)
    return numpy.array(camera.capture().data, copy=True)


def test_a_seed_repeats_the_rig_and_runs_without_one_differ():
    # The seeing and the mount held still, so a frame depends on its seed and its place in the run alone.
    still = {"seeing": 0, "periodic_error": 0, "drift_ra": 0, "drift_dec": 0}
    frames = []
    for seed in (7, 7, None):
        with korvelux.Camera(simulate=True, sim_speed=SPEED, sim_seed=seed, sim_rig=True,
                             sim_rig_settings=still) as camera:
            frames.append(frame_of(camera))
    assert numpy.array_equal(frames[0], frames[1])
    assert not numpy.array_equal(frames[0], frames[2])


def test_the_focuser_turned_at_run_time_widens_the_stars():
    with korvelux.Camera(simulate=True, sim_speed=SPEED, sim_rig=True,
                         sim_rig_settings={"seeing": 0, "hot_pixels": 0}) as camera:
        camera.configure(window=(0, 0, 2048, 1536), exposure_ms=300)
        sharp = numpy.array(camera.capture().data, copy=True)
        camera.set_sim_rig("focus_position", 50500)  # 10 pixels of defocus radius
        blurred = numpy.array(camera.capture().data, copy=True)
    # Defocus spreads each star's light: the brightest pixels fall.
    assert numpy.percentile(blurred, 99.99) < numpy.percentile(sharp, 99.99)


def test_rig_settings_it_cannot_take_are_refused():
    with pytest.raises(korvelux.InvalidSetting, match="no_such_setting"):
        korvelux.Camera(simulate=True, sim_speed=SPEED, sim_rig_settings={"no_such_setting": 1})
    with pytest.raises(korvelux.InvalidSetting):
        korvelux.Camera(simulate=True, sim_speed=SPEED, sim_pointing=(10.0, 95.0))
    with pytest.raises(korvelux.InvalidSetting, match="simulated camera"):
        korvelux.Camera(sim_rig=True)
    with korvelux.Camera(simulate=True, sim_speed=SPEED, sim_rig=True) as camera:
        with pytest.raises(korvelux.InvalidSetting):
            camera.set_sim_rig("seeing", float("nan"))
