#!/usr/bin/env bash
# purge_packages.sh: purges every korvelux package that is installed (and nothing else), then checks that no
# file, configuration or override of ours is left behind.
. "$(dirname "$0")/common.sh"

status() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null || true
}

# Installed, half-installed, or removed with its configuration still there.
installed=()
for package in "${all_packages[@]}"; do
    case $(status "$package") in "" | un*) ;; *) installed+=("$package") ;; esac
done
if [ ${#installed[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -o DPkg::Lock::Timeout=600 "${installed[@]}"
fi

leftovers=()
for package in "${all_packages[@]}"; do
    case $(status "$package") in "" | un*) ;; *) leftovers+=("package $package: $(status "$package")") ;; esac
done
for path in /etc/korvelux /usr/include/korvelux /usr/lib/udev/rules.d/70-korvelux.rules /usr/bin/korvelux \
    /usr/bin/korvelux-alpaca /usr/bin/indi_korvelux_ccd /usr/share/indi/indi_korvelux.xml \
    /usr/share/bash-completion/completions/korvelux /lib/systemd/system/korvelux-alpaca.service \
    /usr/lib/systemd/system/korvelux-alpaca.service /var/lib/korvelux-alpaca; do
    [ -e "$path" ] && leftovers+=("$path")
done
while IFS= read -r path; do
    leftovers+=("$path")
done < <(find /usr/lib /usr/share/doc /usr/share/man /etc/systemd \( -name 'libkorvelux*' -o -name 'korvelux*' \
    -o -name '*korvelux*.service' -o -name 'indi-korvelux' -o -name 'indi_korvelux*' \
    -o -name 'python3-korvelux' \) 2>/dev/null)
if "${as_root[@]}" dpkg-statoverride --list | grep -q korvelux; then
    leftovers+=("dpkg-statoverride: $("${as_root[@]}" dpkg-statoverride --list | grep korvelux)")
fi
if /sbin/ldconfig -p | grep -q libkorvelux; then
    leftovers+=("the loader's cache still names libkorvelux")
fi
if [ ${#leftovers[@]} -gt 0 ]; then
    printf 'left behind: %s\n' "${leftovers[@]}" >&2
    exit 1
fi
echo "no korvelux package, file or override is left"
