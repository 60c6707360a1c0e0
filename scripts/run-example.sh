#!/usr/bin/env bash
# Builds the library, its front-ends and the host program, without the tests and benchmarks, in
# build-example/, and runs the host program on a scratch copy of the example client: by default the
# modify dialog of Port in [Modem] of CIS.INI; with arguments, talverin with those instead. Prints
# which file the run changed (scripts/lib/changes.sh), and removes the scratch copy at the end.
#   --keep      keep the scratch copy, and say where it is
#   --windows   the same with the 32-bit TALVERIN.DLL and talverin.exe under Wine
#               (scripts/run-example-windows.sh, which takes the other arguments)
#   --win16     the same through the 16-bit TALVERIN.DLL, called by a 16-bit host under Wine
#               (scripts/run-example-win16.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${1:-} == --windows ]]; then
    shift
    exec "$root/scripts/run-example-windows.sh" "$@"
fi
if [[ ${1:-} == --win16 ]]; then
    exec "$root/scripts/run-example-win16.sh" "${@:2}"
fi
keep=false
if [[ ${1:-} == --keep ]]; then
    keep=true
    shift
fi
"$root/scripts/install-deps.sh" --run
cd "$root"
echo "== building in build-example/"
cmake --preset example
cmake --build --preset example -j"$(nproc)"

talverin=$root/build-example/bin/talverin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example.XXXXXX")
if $keep; then
    trap 'echo "== the example Wine prefix is kept in $scratch"' EXIT
else
    trap 'rm -rf "$scratch"' EXIT
fi
# The example is a Wine prefix: win.ini names the client by its Windows paths, C:\CLIENT\...
cp -a "$root/examples/wine-prefix/." "$scratch/"
export WINEPREFIX=$scratch
unset WINDIR

. "$root/scripts/lib/changes.sh"
before=$(talverin_snapshot "$scratch")

echo "== on a scratch copy of examples/wine-prefix/"
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
printf '+ talverin'
printf ' %q' "$@"
echo
# What the dialog will want of the user, before it takes the screen.
if [[ ${1:-} == change && $# -eq 6 && $6 != 0 && $6 != 3 && $6 != 4 ]]; then
    echo "== the modify dialog of $3 in $2(<session>): it shows the value the file holds, not \"$4\";"
    echo "   edit it, then Enter saves it and Escape cancels (Alt+R puts back the file's value)"
elif [[ ${1:-} == show ]]; then
    echo "== the view dialog of $3 in $2: Enter or Escape closes it"
fi
status=0
"$talverin" "$@" || status=$?

talverin_report_changes "$root/examples/wine-prefix" "$scratch" "$before"
exit "$status"
