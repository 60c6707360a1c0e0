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

# The prefix itself is made once (Wine takes some seconds to make one); the run works in a copy.
talverin_example_prefix "$build/wine-prefix" windows "$keep"
scratch=$talverin_scratch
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
