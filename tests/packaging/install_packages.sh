#!/usr/bin/env bash
# install_packages.sh: installs every package built, as a user would, with apt-get install ./PACKAGE.deb.
. "$(dirname "$0")/common.sh"

# A run that stopped half-way may have left ours installed: start from none.
"$(dirname "$0")/purge_packages.sh" "$build_dir" "$source_dir"

debs=()
for deb in "$packages_dir"/*.deb; do
    debs+=("$deb")
done
[ ${#debs[@]} -gt 0 ] || fail "no packages in $packages_dir"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${debs[@]}"

for package in $(built_packages); do
    is_installed "$package" || fail "$package is not installed"
done
echo "installed: $(built_packages | tr '\n' ' ')"
