# common.sh: what every packages test shares: the switch that allows them, the folders, and our package names.
# Sourced by the test scripts, which run as `script BUILD_DIR SOURCE_DIR`.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
packages_dir=$build_dir/packages

# Every package korvelux makes, whether or not this build made it.
all_packages=(libkorvelux0 korvelux libkorvelux-dev libkorvelux-sim0 libkorvelux-sim-dev libkorvelux-client-dev
              indi-korvelux korvelux-alpaca python3-korvelux)

# These tests install packages system-wide and purge them: only where that was asked for.
if [ "${KORVELUX_PACKAGE_TESTS:-}" != 1 ]; then
    echo "skipped: set KORVELUX_PACKAGE_TESTS=1 to build, install (system-wide, as root) and purge the packages"
    exit 77
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The package names of the .deb files that were built.
built_packages() {
    local deb
    for deb in "$packages_dir"/*.deb; do
        [ -e "$deb" ] && dpkg-deb --field "$deb" Package
    done
}

# grep reads all its input: with -q it would stop early, and pipefail would count dpkg-deb's broken pipe.
is_built() {
    built_packages | grep -x "$1" >/dev/null
}

is_installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep '^ii' >/dev/null
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
