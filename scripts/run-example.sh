#!/usr/bin/env bash
# Builds TALVERIN and runs the host program on a scratch copy of the example client.
# With arguments, runs talverin with those instead of the default change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" >/dev/null

talverin=$root/build/bin/talverin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example.XXXXXX")
cp -R "$root/examples/." "$scratch/"
export WINDIR=$scratch/windows
# win.ini names the client where it is installed: here, in the scratch copy.
"$talverin" set win.ini GO Executable "CLIENT.EXE $scratch/client/WINCIM/CLIENT.INI"

echo "example client in $scratch"
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
echo "+ talverin $*"
"$talverin" "$@"
