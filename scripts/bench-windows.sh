#!/usr/bin/env bash
# Builds the Windows benchmark (bench/windows) with the windows-x64 preset, or the preset given as
# TALVERIN_BENCH_PRESET, and runs it under Wine pinned to one CPU, in the build tree's own prefix:
# the engine's reads and changes against Wine's profile functions and the raw Win32 read, paired,
# medians with their spread. Arguments go to the benchmark (such as --only read- or --pairs 41).
#   TALVERIN_BENCH_CPU   the CPU to pin to (default: the last one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
preset=${TALVERIN_BENCH_PRESET:-windows-x64}
build=build-${preset}
case "$preset" in
windows-x86*) arch=win32 ;;
*) arch=win64 ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target windows_bench >/dev/null

# shellcheck source=lib/wine.sh
. scripts/lib/wine.sh
talverin_wine_environment "$root/$build/wine-prefix" "$arch"
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -d $WINEPREFIX/drive_c ]]; then
    talverin_wine_prefix
fi
work=$root/$build/bench-work
mkdir -p "$work"
cpu=${TALVERIN_BENCH_CPU:-$(($(nproc) - 1))}
echo "Windows benchmark ($preset) under $(wine --version 2>/dev/null || echo Wine) on CPU $cpu"
taskset -c "$cpu" "$talverin_wine_loader" "$build/bin/windows_bench.exe" --dir "Z:$work" "$@"
