#!/usr/bin/env bash
# Builds the 32-bit TALVERIN.DLL and talverin.exe, and runs talverin.exe under Wine on a scratch
# copy of a Wine prefix that holds the example's client (drive_c/Client) and its win.ini. With
# arguments, runs talverin.exe with those instead of the default change, which opens the Win32
# dialog when there is a display; without one the dialog counts as closed, as on Linux.
# The prefix is booted once, in build-windows-example/ (scripts/lib/wine.sh's recipe); the run's
# changes are told as scripts/run-example.sh tells them, and the scratch copy is removed afterwards
# unless --keep comes first, which says where it is.
#   scripts/run-example-windows.sh [--keep] [TALVERIN ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=false
if [[ ${1:-} == --keep ]]; then
    keep=true
    shift
fi
"$root/scripts/install-deps.sh" --windows
cd "$root"

build=$root/build-windows-example
echo "== building the 32-bit TALVERIN.DLL and talverin.exe in build-windows-example/"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-i686.cmake" \
    -DBUILD_TESTING=OFF -DTALVERIN_WITH_QT=OFF -DTALVERIN_WITH_TTY=OFF
cmake --build "$build" -j"$(nproc)" --target talverin talverin_host

# Wine's environment and prefix recipe are the tests' own; DISPLAY stays, for the dialog.
. "$root/scripts/lib/wine.sh"
. "$root/scripts/lib/changes.sh"

# The prefix itself, made once: Wine takes some seconds to make one.
base=$build/wine-prefix
if [[ ! -f $base/.talverin-prefix ]]; then
    echo "== making the Wine prefix $base (once)"
    rm -rf "$base"
    talverin_wine_environment "$base" win32
    talverin_wine_prefix
    talverin_wine_wait
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example-windows.XXXXXX")
talverin_wine_environment "$scratch" win32
cleanup() {
    talverin_wine_stop
    if $keep; then
        echo "== the scratch Wine prefix is kept in $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
cp -a --reflink=auto "$base/." "$scratch/"
# Wine prefers an exact-case match: no other spelling of the client's folder may stand beside it.
find "$scratch/drive_c" -maxdepth 1 -iname client -exec rm -rf {} +
cp -a "$root/examples/wine-prefix/drive_c/Client" "$scratch/drive_c/Client"
cp -f "$root/examples/wine-prefix/drive_c/windows/win.ini" "$scratch/drive_c/windows/win.ini"
before=$(talverin_snapshot "$scratch")

echo "== on a scratch copy of the Wine prefix, with examples/wine-prefix/'s client and win.ini"
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
printf '+ talverin.exe'
printf ' %q' "$@"
echo
status=0
"$talverin_wine_loader" "$build/bin/talverin.exe" "$@" || status=$?

talverin_report_changes "$root/examples/wine-prefix" "$scratch" "$before"
exit "$status"
