#!/usr/bin/env bash
# build_packages.sh: builds the Debian packages from this build tree with scripts/package (lintian included).
. "$(dirname "$0")/common.sh"
KORVELUX_PACKAGE_BUILD_DIR=$build_dir "$source_dir/scripts/package"
ls -l "$packages_dir"/*.deb
