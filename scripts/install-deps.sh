#!/usr/bin/env bash
# Installs the Debian packages that building and testing TALVERIN need, and only those missing.
set -euo pipefail

packages=(
    cmake make g++ pkg-config binutils
    libgtest-dev libgmock-dev
    # Qt, and the faces of the dialog: MS Sans Serif at 1x, a scalable bold face on screens of
    # other pixel ratios.
    qt6-base-dev fonts-wine fonts-liberation fonts-dejavu-core
    # Qt's Wayland platform, so that the dialog runs natively on a Wayland desktop, and a compositor
    # with a headless back-end for the test that shows it there.
    qt6-wayland weston
    # A small window manager, for the test that the dialog is centred by its frame.
    twm
    libncurses-dev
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

# The Windows build and its tests under Wine: both MinGW-w64 compilers, Wine for 32-bit programs
# (wine32 of the i386 architecture) and for 64-bit ones, GoogleTest's sources to build for the
# target, Wine's fonts for the dialogs and Xvfb for the desktop the tests run on. --windows installs
# these alone, for scripts/run-example-windows.sh.
windows_packages=(
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine wine64 wine32:i386 fonts-wine googletest xvfb cmake make
)
if [[ ${1:-} == --windows ]]; then
    packages=("${windows_packages[@]}")
else
    packages+=("${windows_packages[@]}")
fi

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
# wine32 is a package of the i386 architecture, which dpkg must know first.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture, for wine32"
    "${sudo[@]}" dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
