#!/usr/bin/env bash
# check_alpaca.sh: the installed Alpaca service is disabled, has its own user in plugdev and a configuration
# only that user can read, and, started from its unit (by systemd where systemd runs, else as its user from the
# unit's ExecStart line), answers on the loopback interface with the simulated camera.
. "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
is_built korvelux-alpaca || {
    echo "skipped: this build made no Alpaca server"
    exit 77
}
user=korvelux-alpaca
conf=/etc/korvelux/alpaca.conf
unit=$(dpkg-query -L korvelux-alpaca | grep '/systemd/system/korvelux-alpaca\.service$')

getent passwd "$user" >/dev/null || fail "no user $user"
[ "$(id -u "$user")" -ne 0 ] || fail "$user is root"
id -nG "$user" | tr ' ' '\n' | grep -qx plugdev || fail "$user is not in plugdev"
[ "$(stat -c '%U:%G %a' "$conf")" = "root:$user 640" ] || fail "$conf: $(stat -c '%U:%G %a' "$conf")"
grep -qx "User=$user" "$unit" || fail "the unit does not run as $user"
# Disabled: nothing wants it at boot.
[ -z "$(find /etc/systemd/system -name korvelux-alpaca.service 2>/dev/null)" ] || fail "the service is enabled"

scratch=$(mktemp -d)
chmod 755 "$scratch"
server=""
dropin=/run/systemd/system/korvelux-alpaca.service.d
cleanup() {
    if [ -d /run/systemd/system ]; then
        "${as_root[@]}" systemctl stop korvelux-alpaca 2>/dev/null || true
        "${as_root[@]}" rm -rf "$dropin"
        "${as_root[@]}" systemctl daemon-reload || true
    elif [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# This machine only, a free port, no discovery, the simulated camera: read after the installed configuration.
port=$(/usr/bin/python3 "$here/free_port.py")
cat >"$scratch/test.conf" <<CONF
ALPACA_PORT=$port
ALPACA_BIND=127.0.0.1
ALPACA_DISCOVERY_PORT=0
ALPACA_OPTIONS=--simulate
CONF
chmod 644 "$scratch/test.conf"

if [ -d /run/systemd/system ]; then
    "${as_root[@]}" mkdir -p "$dropin"
    printf '[Service]\nEnvironmentFile=%s\n' "$scratch/test.conf" | "${as_root[@]}" tee "$dropin/test.conf" >/dev/null
    "${as_root[@]}" systemctl daemon-reload
    "${as_root[@]}" systemctl start korvelux-alpaca
    pid=$(systemctl show -p MainPID --value korvelux-alpaca)
else
    # The unit's own command line, expanded as systemd would: ${NAME} one word, $NAME split on spaces.
    execStart=$(sed -n 's/^ExecStart=//p' "$unit")
    execStart=$(sed 's/\${\([A-Z_]*\)}/"${\1}"/g' <<<"$execStart")
    (
        set -a
        . "$conf"
        . "$scratch/test.conf"
        set +a
        # systemd expands a variable the configuration leaves unset (ALPACA_AUTH by default) to nothing.
        set +u
        eval "set -- $execStart"
        cd /
        exec setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs "$@"
    ) >"$scratch/server.log" 2>&1 &
    server=$!
    pid=$server
fi

answer=""
for _ in $(seq 1 50); do
    answer=$(curl -sf "http://127.0.0.1:$port/management/v1/configureddevices" 2>/dev/null) && break
    sleep 0.2
done
[ -n "$answer" ] || {
    cat "$scratch/server.log" >&2 2>/dev/null || journalctl -u korvelux-alpaca --no-pager >&2 || true
    fail "the server does not answer on port $port"
}
echo "$answer"
grep -q '"DeviceType" *: *"Camera"' <<<"$answer" || fail "no camera among the configured devices"
[ "$(ps -o uid= -p "$pid" | tr -d ' ')" = "$(id -u "$user")" ] || fail "the server runs as uid $(ps -o uid= -p "$pid")"

# The camera connects: the simulated camera's library loads for the service's user.
curl -sf -X PUT -d "Connected=true&ClientID=1&ClientTransactionID=1" \
    "http://127.0.0.1:$port/api/v1/camera/0/connected" >/dev/null || fail "PUT connected failed"
connected=""
for _ in $(seq 1 50); do
    connected=$(curl -sf "http://127.0.0.1:$port/api/v1/camera/0/connected")
    grep -q '"Value" *: *true' <<<"$connected" && break
    sleep 0.2
done
grep -q '"Value" *: *true' <<<"$connected" || fail "the camera did not connect: $connected"
echo "the Alpaca service answers as $user"
