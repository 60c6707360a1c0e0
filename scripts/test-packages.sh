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
# lintian only reads the packages built; as root, it would warn about that on every run.
as_root=()
[[ $(id -u) -ne 0 ]] || as_root=(--allow-root)
lintian "${as_root[@]}" --fail-on error,warning --pedantic --display-info "$out"/talverin_"$version"_*.changes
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

prefix=$scratch/prefix
mkdir -p "$prefix" "$scratch/work"
cp -a "$root/examples/wine-prefix/." "$prefix/"
cd "$scratch/work"
export WINEPREFIX=$prefix
unset WINDIR DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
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

# The installed talverin.pc names the system's prefix as it is: pkg-config prints the library alone.
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
flags=$(pkg-config --cflags --libs talverin | sed "s/ *$//")
[[ $flags == -ltalverin ]] || fail "pkg-config --cflags --libs talverin printed: $flags"
echo "pkg-config --cflags --libs talverin: $flags"

# The packages' own suite (debian/tests): the installed talverin, and the example host of
# libtalverin-dev built with pkg-config and with CMake, on the machine itself.
echo "== the packages' suite, under autopkgtest"
cd "$tree"
# Its log, apt's included, is shown only when a test fails; each test's outcome is shown always.
status=0
autopkgtest --output-dir="$scratch/autopkgtest" . -- null >"$scratch/autopkgtest.log" 2>&1 || status=$?
sed 's/^/   /' "$scratch/autopkgtest/summary"
if [[ $status -ne 0 ]]; then
    cat "$scratch/autopkgtest.log" >&2
    fail "the packages' suite failed (autopkgtest exit $status)"
fi

echo "== the packages work"
