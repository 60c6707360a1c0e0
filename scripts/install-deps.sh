#!/usr/bin/env bash
# Installs the Debian packages that TALVERIN needs, and only those missing.
#   install-deps.sh              the full set: building, testing, fuzzing, benchmarking and packaging
#   install-deps.sh --run        the run set: building the library, its front-ends and the host
#                                program without the tests and benchmarks (BUILD_TESTING=OFF), and
#                                running them
#   install-deps.sh --packages   the run set and the package set: building the Debian packages
#                                (without their tests), checking them and using them as a host does
set -euo pipefail

# The run set: a C++20 compiler, CMake, Qt 6 Widgets with its X11 platform, ncurses, and the faces
# of the dialog: MS Sans Serif at 1x, a scalable bold face on screens of other pixel ratios.
run_set=(
    cmake make g++
    qt6-base-dev qt6-qpa-plugins fonts-wine fonts-liberation fonts-dejavu-core
    libncurses-dev
)

# The Debian packages, built, checked with lintian and used by scripts/test-packages.sh, which
# builds a host with pkg-config.
package_set=(
    debhelper dpkg-dev fakeroot lintian pkg-config
)

# Whatever the tests, the fuzzing and the benchmarks need beyond the run set.
test_set=(
    pkg-config binutils
    libgtest-dev libgmock-dev
    # Qt's Wayland platform, so that the dialog runs natively on a Wayland desktop, and a compositor
    # with a headless back-end for the test that shows it there.
    qt6-wayland weston
    # A small window manager, for the test that the dialog is centred by its frame.
    twm
    # The test of the installed manual page renders it.
    groff-base
    # The locale sources, from which the terminal tests make a Latin-1 locale of their own.
    locales
    # A real X server, for the tests that tell an answering display from a silent one and for
    # measuring a change's beep on a display (scripts/bench.sh installs this whole list), and the X
    # library for the test's own client that hears the bell ring on it.
    xvfb libx11-dev
    # The conformance check against Wine's own profile functions.
    wine64 gcc-mingw-w64-x86-64
    # The fuzz targets: libFuzzer and the sanitizers' runtime come with clang.
    clang libclang-rt-14-dev
    # The benchmarks, the peers they measure beside ours, and their report and plot.
    libinih-dev libsimpleini-dev crudini python3 gnuplot-nox strace
)

packages=()
case ${1:-} in
    "") packages=("${run_set[@]}" "${test_set[@]}" "${package_set[@]}") ;;
    --run) packages=("${run_set[@]}") ;;
    --packages) packages=("${run_set[@]}" "${package_set[@]}") ;;
    *)
        echo "usage: $0 [--run | --packages]" >&2
        exit 2
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
