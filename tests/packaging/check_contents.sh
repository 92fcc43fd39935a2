#!/usr/bin/env bash
# check_contents.sh: each package ships exactly the files of its list in contents/, and its control data
# carries the library's symbols, the dependencies found by dpkg-shlibdeps and the configuration files.
. "$(dirname "$0")/common.sh"
lists=$(dirname "$0")/contents

problems=0
problem() {
    echo "$*" >&2
    problems=$((problems + 1))
}

# "@HEADERS@ FOLDER DESTINATION [NAME...]" in a list stands for every header of the source tree's FOLDER but the
# NAMEs, installed into DESTINATION: a header added to an installed folder needs no second list.
expand_headers() {
    local line folder destination header name left_out_words
    local -a left_out
    while IFS= read -r line; do
        if [[ $line == "@HEADERS@ "* ]]; then
            read -r _ folder destination left_out_words <<<"$line"
            read -r -a left_out <<<"${left_out_words:-}"
            for header in "$source_dir/$folder"/*.h; do
                name=$(basename "$header")
                [[ " ${left_out[*]} " == *" $name "* ]] || echo "$destination/$name"
            done
        else
            echo "$line"
        fi
    done
}

for deb in "$packages_dir"/*.deb; do
    package=$(dpkg-deb --field "$deb" Package)
    version=$(dpkg-deb --field "$deb" Version)
    multiarch=$(dpkg-architecture -a"$(dpkg-deb --field "$deb" Architecture)" -qDEB_HOST_MULTIARCH 2>/dev/null)
    [ -f "$lists/$package.txt" ] || {
        problem "$package: no list of the files it must ship ($lists/$package.txt)"
        continue
    }
    expected=$(sed -e '/^#/d' -e '/^$/d' -e "s/@MULTIARCH@/$multiarch/g" -e "s/@VERSION@/$version/g" \
        "$lists/$package.txt" | expand_headers | sort)
    # Files and links, not folders; a link as "path -> target".
    actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ *\./, ""); print }' | sort)
    if [ "$expected" != "$actual" ]; then
        problem "$package ships other files than listed:"
        diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /' >&2 || true
    fi
    # Every file belongs to root; nothing is writable by others.
    dpkg-deb --contents "$deb" | awk '$2 != "root/root" || $1 ~ /^.{8}w/ { print }' | while read -r line; do
        echo "$package: wrong owner or mode: $line" >&2
        exit 1
    done || problems=$((problems + 1))
done

control() { # package, control file
    dpkg-deb --info "$(ls "$packages_dir/$1"_*.deb)" "$2"
}
field() { # package, field
    dpkg-deb --field "$(ls "$packages_dir/$1"_*.deb)" "$2"
}

# The libraries: the SONAME, the symbols of every entry point, and libusb found by dpkg-shlibdeps.
for library in libkorvelux0:libkorvelux.so.0:34 libkorvelux-sim0:libkorvelux-sim.so.0:39; do
    IFS=: read -r package soname count <<<"$library"
    control "$package" shlibs | grep -qx "${soname%.so.0} 0 $package (>= [0-9.]*)" ||
        problem "$package: shlibs does not name ${soname%.so.0} 0"
    symbols=$(control "$package" symbols | grep -c '@Base ')
    [ "$symbols" -ge "$count" ] || problem "$package: $symbols symbols, expected at least $count"
    scratch=$(mktemp -d)
    dpkg-deb --extract "$(ls "$packages_dir/$package"_*.deb)" "$scratch"
    found=$(objdump -p "$(find "$scratch" -name "$soname.*" -type f)" | awk '$1 == "SONAME" { print $2 }')
    rm -rf "$scratch"
    [ "$found" = "$soname" ] || problem "$package: SONAME is '$found', not $soname"
done
field libkorvelux0 Depends | grep -q 'libusb-1.0-0' || problem "libkorvelux0 does not depend on libusb"
field libkorvelux-sim0 Depends | grep -q 'libusb' && problem "libkorvelux-sim0 depends on libusb"

# The programs load the driver library by name at run time: the dependency is declared, not found.
version=$(field libkorvelux0 Version)
for package in korvelux indi-korvelux korvelux-alpaca; do
    is_built "$package" || continue
    field "$package" Depends | grep -qF "libkorvelux0 (= $version)" || problem "$package: no dependency on libkorvelux0"
    field "$package" Depends | grep -q 'libstdc++6' || problem "$package: dpkg-shlibdeps found no libstdc++"
done
field korvelux Depends | grep -q 'libcfitsio' || problem "korvelux does not depend on CFITSIO"
# The catalogue sky's reader, a module of the simulated camera's package, brings CFITSIO; the Alpaca server, which
# loads it only when asked for a catalogue, needs neither CFITSIO nor libpng.
field libkorvelux-sim0 Depends | grep -q 'libcfitsio' || problem "libkorvelux-sim0 does not depend on CFITSIO"
if is_built korvelux-alpaca; then
    field korvelux-alpaca Depends | grep -qE 'libcfitsio|libpng' &&
        problem "korvelux-alpaca depends on CFITSIO or libpng: $(field korvelux-alpaca Depends)"
fi
if is_built korvelux-alpaca; then
    control korvelux-alpaca conffiles | grep -qx /etc/korvelux/alpaca.conf ||
        problem "korvelux-alpaca: /etc/korvelux/alpaca.conf is not a configuration file"
fi

# The packages' version is the project's.
project_version=$(sed -n 's/^project(korvelux VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$version" = "$project_version" ] || problem "packages are version $version, the project $project_version"

[ $problems -eq 0 ] || fail "$problems problems"
echo "every package ships its listed files"
