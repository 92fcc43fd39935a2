#!/usr/bin/env bash
# check_tool.sh: the installed korvelux tool finds the installed simulated camera library and captures a frame,
# with nothing of the build tree in reach.
. "$(dirname "$0")/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# A clean environment: no library path, no build folder.
run() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch" LD_DEBUG="${LD_DEBUG:-}" "$@"
}

[ "$(command -v korvelux)" = /usr/bin/korvelux ] || fail "korvelux is not /usr/bin/korvelux"
info=$(LD_DEBUG=libs run korvelux info --simulate 2>"$scratch/loader.log") || {
    cat "$scratch/loader.log" >&2
    fail "korvelux info --simulate failed"
}
echo "$info"
loaded=$(sed -n 's/.*calling init: \(.*libkorvelux-sim\.so\.0\).*/\1/p' "$scratch/loader.log" | head -n 1)
[ -n "$loaded" ] || fail "korvelux did not load libkorvelux-sim.so.0"
owner=$(dpkg-query -S "$(readlink -f "$loaded")" 2>/dev/null | cut -d: -f1)
[ "$owner" = libkorvelux-sim0 ] || fail "korvelux loaded $loaded, which libkorvelux-sim0 does not ship"

run korvelux capture --simulate --sim-speed 20 --exposure 100 --count 1 --format fits --format png \
    --output "$scratch/frames" >"$scratch/written"
[ "$(grep -c '\.fits$' "$scratch/written")" -eq 1 ] || fail "no FITS file written: $(cat "$scratch/written")"
[ "$(grep -c '\.png$' "$scratch/written")" -eq 1 ] || fail "no PNG file written: $(cat "$scratch/written")"
fits=$(grep '\.fits$' "$scratch/written")
# 2048 x 1536 one-byte pixels and a header, in 2880-byte blocks.
size=$(stat -c %s "$fits")
[ "$size" -ge $((2048 * 1536)) ] && [ $((size % 2880)) -eq 0 ] || fail "$fits is $size bytes"
head -c 80 "$fits" | grep -q '^SIMPLE  = *T' || fail "$fits is not FITS"

# The manual page and the completion came with the package.
man -w korvelux >/dev/null 2>&1 || [ -f /usr/share/man/man1/korvelux.1.gz ] || fail "no manual page"
bash -c '. /usr/share/bash-completion/completions/korvelux 2>/dev/null; complete -p korvelux' >/dev/null ||
    fail "the bash completion does not register"
echo "the installed tool works"
