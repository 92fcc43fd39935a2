#!/usr/bin/env bash
# check_indi.sh: indiserver starts the installed INDI driver, which connects to the simulated camera.
. "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
is_built indi-korvelux || {
    echo "skipped: this build made no INDI driver"
    exit 77
}
command -v indiserver >/dev/null || fail "indiserver (indi-bin) is not installed"

scratch=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

port=$(/usr/bin/python3 "$here/free_port.py")
device="Korvelux CCD"
# Nothing of the build tree in reach: indiserver finds the driver on the system's path.
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch" \
    indiserver -v -p "$port" -u "$scratch/indi.socket" indi_korvelux_ccd >"$scratch/server.log" 2>&1 &
server=$!

for _ in $(seq 1 50); do
    indi_getprop -p "$port" -t 1 "$device.CONNECTION.CONNECT" >/dev/null 2>&1 && break
    sleep 0.2
done
indi_getprop -p "$port" -t 2 "$device.CONNECTION.CONNECT" || {
    cat "$scratch/server.log" >&2
    fail "the driver does not answer"
}
indi_setprop -p "$port" "$device.SIMULATION.ENABLE=On"
indi_setprop -p "$port" "$device.CONNECTION.CONNECT=On"
indi_eval -p "$port" -t 30 -w "\"$device.CONNECTION.CONNECT\"==1" || {
    cat "$scratch/server.log" >&2
    fail "the driver did not connect in simulation"
}
width=$(indi_getprop -p "$port" -t 5 -1 "$device.CCD_INFO.CCD_MAX_X")
[ "${width%.*}" = 2048 ] || fail "CCD_INFO.CCD_MAX_X is '$width'"
indi_setprop -p "$port" "$device.CONNECTION.DISCONNECT=On"
echo "indiserver runs the installed driver in simulation"
