#!/usr/bin/env bash
# Builds TALVERIN and runs the host program on a scratch copy of the example client.
# With arguments, runs talverin with those instead of the default change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

talverin=$root/build/bin/talverin
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example.XXXXXX")
# The example is a Wine prefix: win.ini names the client by its Windows paths, C:\CLIENT\...
cp -a "$root/examples/wine-prefix/." "$scratch/"
export WINEPREFIX=$scratch
unset WINDIR

echo "example Wine prefix in $scratch"
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
echo "+ talverin $*"
"$talverin" "$@"
