#!/usr/bin/env bash
# Installs the Debian packages that TALVERIN needs, and only those missing.
#   install-deps.sh              the full set: building, testing, fuzzing, benchmarking and packaging
#   install-deps.sh --run        the run set: building the library, its front-ends and the host
#                                program without the tests and benchmarks (BUILD_TESTING=OFF), and
#                                running them
#   install-deps.sh --packages   the run set and the package set: building the Debian packages
#                                (without their tests), checking them and using them as a host does
#   install-deps.sh --windows    the Windows set: building TALVERIN.DLL and talverin.exe with
#                                MinGW-w64 and running them under Wine (scripts/run-example.sh
#                                --windows), and the Windows download (scripts/package-windows.sh)
set -euo pipefail

# The run set: a C++20 compiler, CMake, Qt 6 Widgets with its X11 platform, ncurses, and the faces
# of the dialog: MS Sans Serif at 1x, a scalable bold face on screens of other pixel ratios.
# Qt's CMake package looks for xkbcommon's development files, and says so when they are missing.
run_set=(
    cmake make g++
    qt6-base-dev qt6-qpa-plugins libxkbcommon-dev fonts-wine fonts-liberation fonts-dejavu-core
    libncurses-dev
)

# The Debian packages, built, checked with lintian and used by scripts/test-packages.sh:
# dpkg-buildpackage always wants build-essential; the packages' own suite runs under autopkgtest,
# and builds hosts with a C compiler, pkg-config and CMake; scripts/test-fresh.sh makes a fresh
# root with debootstrap.
package_set=(
    build-essential debhelper dpkg-dev fakeroot lintian pkg-config
    autopkgtest gcc cmake make
    debootstrap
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
    # The test of a client on whole-second file times, on an ext4 image of small inodes.
    e2fsprogs
)

# The Windows build and its tests under Wine: both MinGW-w64 compilers, Wine for 32-bit programs
# (wine32 of the i386 architecture) and for 64-bit ones, GoogleTest's sources to build for the
# target, Wine's fonts for the dialogs and Xvfb for the desktop the tests run on; NASM and Python 3
# for the 16-bit TALVERIN.DLL; and for the Windows download, zip to make it, unzip to check it, and
# llvm's llvm-dlltool, the other toolchain that makes an import library from its module definition.
windows_set=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine64 wine32:i386 fonts-wine googletest xvfb cmake make nasm python3
    zip unzip llvm
)

packages=()
case ${1:-} in
    "") packages=("${run_set[@]}" "${test_set[@]}" "${package_set[@]}" "${windows_set[@]}") ;;
    --run) packages=("${run_set[@]}") ;;
    --packages) packages=("${run_set[@]}" "${package_set[@]}") ;;
    --windows) packages=("${windows_set[@]}") ;;
    *)
        echo "usage: $0 [--run | --packages | --windows]" >&2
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
# wine32 is a package of the i386 architecture, which dpkg must know first.
if [[ " ${missing[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture, for wine32"
    "${sudo[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
