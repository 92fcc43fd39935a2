#!/usr/bin/env bash
# check_python.sh: Debian's interpreter imports the installed module korvelux, which finds the installed simulated
# camera library and takes a frame, with nothing of the build tree in reach.
. "$(dirname "$0")/common.sh"
is_installed python3-korvelux || {
    echo "skipped: python3-korvelux was not built"
    exit 77
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch" /usr/bin/python3 - <<'PYTHON' || fail "the installed module did not take a frame"
import korvelux
assert korvelux.__file__.startswith("/usr/lib/python3/dist-packages/"), korvelux.__file__
with korvelux.Camera(simulate=True, sim_speed=20) as camera:
    camera.configure(exposure_ms=100, window=(0, 0, 640, 480))
    frame = camera.capture()
    assert frame.data.shape == (480, 640), frame.data.shape
    assert frame.colour().shape == (479, 640, 3)
    camera.pulse("north", 50)
print("the installed module took", frame)
PYTHON
