#!/usr/bin/env bash
# check_udev_rules.sh: the installed camera rules are where udev reads them, and udev can read them; rules made
# for given USB IDs by the same generator are read too, so the check also covers rules a packager's IDs produce.
. "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
rules=/usr/lib/udev/rules.d/70-korvelux.rules

[ -f "$rules" ] || fail "$rules is not installed"
[ "$(stat -c '%U:%G %a' "$rules")" = "root:root 644" ] || fail "$rules: $(stat -c '%U:%G %a' "$rules")"
[ "$(dpkg-query -S "$rules" | cut -d: -f1)" = libkorvelux0 ] || fail "libkorvelux0 does not own $rules"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/generate.cmake" <<CMAKE
include($source_dir/cmake/KorveluxUsbIds.cmake)
korvelux_generate_udev_rules($scratch/with-ids.rules "1856:0011" "1856:0012")
CMAKE
cmake -DPROJECT_SOURCE_DIR="$source_dir" -P "$scratch/generate.cmake"
[ "$(grep -c '^SUBSYSTEM' "$scratch/with-ids.rules")" -eq 2 ] || fail "no rules generated for two IDs"

if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rules" "$scratch/with-ids.rules"
fi
/usr/bin/python3 "$here/parse_udev_rules.py" "$rules" "$scratch/with-ids.rules"
echo "udev reads the camera rules"
