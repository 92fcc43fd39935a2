#!/usr/bin/env bash
# check_sdk.sh: the example hosts build from the installed -dev packages alone, through find_package and through
# pkg-config, with -DDEBUG, and run on the installed simulated camera.
. "$(dirname "$0")/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A clean environment: no library path, no prefix but the system's.
run() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch" "$@"
}

run cmake -S "$source_dir/examples" -B "$scratch/find-package" -G Ninja -DCMAKE_C_FLAGS=-DDEBUG \
    -DCMAKE_CXX_FLAGS=-DDEBUG >"$scratch/configure.log" 2>&1 || {
    cat "$scratch/configure.log" >&2
    fail "find_package(korvelux COMPONENTS sim client) failed against the installed packages"
}
run cmake --build "$scratch/find-package" >/dev/null || fail "the examples do not build through find_package"
# shellcheck disable=SC2046
run cc -DDEBUG "$source_dir/examples/sim_host.c" -o "$scratch/sim_host" $(pkg-config --cflags --libs korvelux-sim) ||
    fail "sim_host does not build through pkg-config"
# shellcheck disable=SC2046
run c++ -std=c++20 -DDEBUG "$source_dir/examples/client_host.cpp" -o "$scratch/client_host" \
    $(pkg-config --cflags --libs korvelux-client) || fail "client_host does not build through pkg-config"
for program in find-package/sim_host find-package/client_host sim_host client_host; do
    run "$scratch/$program" || fail "$program failed"
done
echo "the examples build and run from the installed packages"
