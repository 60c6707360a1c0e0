#!/usr/bin/env bash
# Builds the 32-bit TALVERIN.DLL and talverin.exe, and runs talverin.exe under Wine on a scratch
# copy of a Wine prefix that holds the example's client (drive_c/Client) and its win.ini. With
# arguments, runs talverin.exe with those instead of the default change, which opens the Win32
# dialog when there is a display; without one the dialog counts as closed, as on Linux.
# The prefix is booted once, in build-windows-example/; the scratch copy is removed afterwards
# unless --keep comes first.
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

loader=/usr/lib/wine/wine
server=/usr/lib/wine/wineserver64
[[ -x $server ]] || server=/usr/lib/wine/wineserver32
# Wine's variables are this script's own, whatever the user has set.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32 WINESERVER=$server
unset WINELOADER

# The prefix itself, made once: Wine takes some seconds to make one.
base=$build/wine-prefix
if [[ ! -f $base/.talverin-prefix ]]; then
    echo "making the Wine prefix $base (once)"
    rm -rf "$base"
    WINEPREFIX=$base "$loader" wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX=$base "$server" -w
    # Debian's Wine leaves the Fonts folder empty: the dialog's MS Sans Serif comes from fonts-wine.
    cp -f /usr/share/wine/fonts/* "$base/drive_c/windows/Fonts/"
    : >"$base/.talverin-prefix"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talverin-example-windows.XXXXXX")
cleanup() {
    WINEPREFIX=$scratch "$server" -k 2>/dev/null || true
    WINEPREFIX=$scratch "$server" -w 2>/dev/null || true
    if $keep; then
        echo "the scratch prefix stays in $scratch"
    else
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
cp -a --reflink=auto "$base/." "$scratch/"
rm -f "$scratch/.talverin-prefix"
# Wine prefers an exact-case match: no other spelling of the client's folder may stand beside it.
find "$scratch/drive_c" -maxdepth 1 -iname client -exec rm -rf {} +
cp -a "$root/examples/wine-prefix/drive_c/Client" "$scratch/drive_c/Client"
cp -f "$root/examples/wine-prefix/drive_c/windows/win.ini" "$scratch/drive_c/windows/win.ini"
export WINEPREFIX=$scratch

echo "example Wine prefix in $scratch"
if [[ $# -eq 0 ]]; then
    set -- change Modem Port COM3 CIS.INI 1
fi
echo "+ talverin.exe $*"
status=0
"$loader" "$build/bin/talverin.exe" "$@" || status=$?

# What the run changed among the example's files.
changed=false
while IFS= read -r -d '' file; do
    relative=${file#"$root/examples/wine-prefix/"}
    if ! cmp -s "$file" "$scratch/$relative"; then
        changed=true
        echo "changed: C:\\${relative#drive_c/}" | tr '/' '\\'
        sed 's/\r$//; s/^/    /' "$scratch/$relative"
    fi
done < <(find "$root/examples/wine-prefix/drive_c" -type f -print0)
$changed || echo "no file of the example was changed"
exit "$status"
