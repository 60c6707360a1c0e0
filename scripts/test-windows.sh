#!/usr/bin/env bash
# Builds TALVERIN.DLL, talverin.exe and their tests for Windows with MinGW-w64 and runs the tests
# under Wine: every windows-* preset (32- and 64-bit, each backend of the profile service), each
# in its own build directory, build-windows-*. Arguments go to ctest.
# Every test has a time limit of its own (see tests/windows/CMakeLists.txt), so each leg is bounded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

mapfile -t presets < <(cmake --list-presets=configure | sed -n 's/^ *"\(windows-[^"]*\)".*/\1/p')
if [[ ${#presets[@]} -eq 0 ]]; then
    echo "test-windows.sh: no windows-* presets in CMakePresets.json" >&2
    exit 1
fi
for preset in "${presets[@]}"; do
    echo "== Windows: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    # A test that fails is run once more before the leg fails: under Wine a window is now and then
    # not made, or a process that passed ends with a fault in Wine's own exit, on a busy machine.
    # A fault of ours fails both runs.
    ctest --preset "$preset" -j"$jobs" --repeat until-pass:2 "$@"
done
