#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree in build-deb/ and checks them with lintian;
# then installs them on this machine, uses them as a user and as a host's developer would, and
# removes them again however the run ends. Needs root, or sudo, for the installing.
#   --build-only        build and check the packages, and leave them in build-deb/, uninstalled
#   TALVERIN_DEB_JOBS   parallel jobs of the package build (default: the CPUs, at most 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_only=false
case ${1:-} in
    "") ;;
    --build-only) build_only=true ;;
    *)
        echo "usage: $0 [--build-only]" >&2
        exit 2
        ;;
esac
"$root/scripts/install-deps.sh" --packages
cd "$root"
jobs=${TALVERIN_DEB_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
out=$root/build-deb
tree=$out/talverin-$version

# The copy holds what git tracks, and what it would track, as it stands in the work tree.
echo "== the package build in $tree"
rm -rf "$out"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done |
    tar --null --files-from=- --create --file=- | tar --extract --file=- --directory="$tree"
# nocheck: the suite has run in the build tree already; noddebs: no packages of debugging symbols.
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck noddebs parallel=$jobs" dpkg-buildpackage -us -uc -b)

echo "== lintian"
lintian --fail-on error,warning --display-info "$out"/talverin_"$version"_*.changes
if $build_only; then
    ls "$out"/*.deb
    exit 0
fi

# The packages built: each .deb in build-deb/, and the name of the package it holds.
debs=("$out"/*.deb)
packages=()
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb --field "$deb" Package)")
done

# From here on the packages are removed on every path out, and so is the scratch directory.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-packages.XXXXXX")
remove_packages() {
    local installed=()
    for package in "${packages[@]}"; do
        [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true) == "install ok installed" ]] &&
            installed+=("$package")
    done
    if [[ ${#installed[@]} -gt 0 ]]; then
        echo "== removing ${installed[*]}"
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -qq "${installed[@]}" || true
    fi
    rm -rf "$scratch"
}
trap remove_packages EXIT
# A signal ends the run through the exit, and so through the removal.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "== installing ${packages[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${debs[@]}"

fail() {
    echo "test-packages.sh: $*" >&2
    exit 1
}

# Nothing packaged carries a search path of its own.
for deb in "${debs[@]}"; do
    mkdir -p "$scratch/unpacked"
    dpkg-deb --extract "$deb" "$scratch/unpacked"
done
while IFS= read -r -d '' file; do
    if readelf -d "$file" 2>/dev/null | grep -Eq '\((RUNPATH|RPATH)\)'; then
        fail "$file has a RUNPATH"
    fi
done < <(find "$scratch/unpacked" -type f -print0)

# The installed program, run from elsewhere on a scratch copy of the example client.
echo "== the installed talverin"
prefix=$scratch/prefix
mkdir -p "$prefix" "$scratch/work"
cp -a "$root/examples/wine-prefix/." "$prefix/"
cd "$scratch/work"
export WINEPREFIX=$prefix
unset WINDIR DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
cis_ini=$prefix/drive_c/Client/cis.ini
changed=$(/usr/bin/talverin change Modem Port COM3 CIS.INI 0) || fail "talverin change failed"
[[ $changed == $'Modem(Home)\nCOM3' ]] || fail "talverin change printed: $changed"
read_back=$(/usr/bin/talverin get 'C:\CLIENT\CIS.INI' 'Modem(Home)' Port) || fail "talverin get failed"
[[ $read_back == COM3 ]] || fail "talverin get read: $read_back"
echo "talverin change and get: Port=COM3 in [Modem(Home)] of $cis_ini"
dpkg-deb --contents "$out"/talverin_"$version"_*.deb | grep -q ' ./usr/share/man/man1/talverin\.1\.gz$' ||
    fail "the talverin package has no manual page"

# The installed library loads its terminal module from its private directory: on a terminal that
# curses cannot draw on, the module is loaded (the loader runs its initialisers) and then refuses.
module=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/talverin/libtalverin-tty.so
loaded=$(TERM=dumb LD_DEBUG=files script -qec "/usr/bin/talverin show 'Modem(Home)' Port CIS.INI" /dev/null 2>&1 |
    tr -d '\r') || true
opened=$(sed -n 's/^ *[0-9]*:\tcalling init: \(.*\/libtalverin-tty\.so\)$/\1/p' <<<"$loaded")
[[ -n $opened && $(realpath "$opened") == "$module" ]] || fail "the library did not load $module: $loaded"
echo "the installed library loaded its terminal module as $opened"

# A host of the developer's own, built against the installed development files; each changes
# the key on a fresh copy of the example.
host_c='#include <stdio.h>
#include <talverin.h>
int main(void) {
    char section[256] = "Modem";
    char value[256] = "COM4";
    CHANGESETTING(section, "Port", value, "CIS.INI", "0");
    printf("%s %s\n", section, value);
    return 0;
}'
check_host() {
    local host=$1 name=$2
    cp "$root/examples/wine-prefix/drive_c/Client/cis.ini" "$cis_ini"
    local printed
    printed=$("$host") || fail "the $name host failed"
    [[ $printed == "Modem(Home) COM4" ]] || fail "the $name host printed: $printed"
    [[ $(/usr/bin/talverin get 'C:\CLIENT\CIS.INI' 'Modem(Home)' Port) == COM4 ]] ||
        fail "the $name host did not change $cis_ini"
    echo "a host built with $name: Port=COM4 in [Modem(Home)]"
}

echo "== a host built with pkg-config"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
printf '%s\n' "$host_c" >"$scratch/host.c"
# shellcheck disable=SC2046 # the flags are words, as a developer writes it
cc -std=c11 -Wall -Werror "$scratch/host.c" -o "$scratch/host" $(pkg-config --cflags --libs talverin)
check_host "$scratch/host" pkg-config

echo "== a host built with CMake"
mkdir -p "$scratch/cmake-host"
cp "$scratch/host.c" "$scratch/cmake-host/host.c"
cat >"$scratch/cmake-host/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(host C)
find_package(talverin REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE talverin::talverin)
EOF
cmake -S "$scratch/cmake-host" -B "$scratch/cmake-host/build" >/dev/null
cmake --build "$scratch/cmake-host/build" >/dev/null
check_host "$scratch/cmake-host/build/host" CMake

echo "== the packages work"
