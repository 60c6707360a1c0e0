#!/usr/bin/env bash
# Builds TALVERIN with its tests and runs them all: in the normal build, again with every program
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time
# (TALVERIN_FUZZ_SECONDS, default 60 each) and the benchmarks once, briefly, to show they run.
# Arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
jobs=$(nproc)

# The benchmarks are built in both, and bench_smoke runs them once among the tests.
echo "== tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs" "$@"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs" "$@"

scripts/test-windows.sh "$@"

echo "== the Windows download, built from the Windows legs' builds, checked and used under Wine"
scripts/package-windows.sh
scripts/test-package-windows.sh

echo "== fuzzing"
scripts/fuzz.sh

echo "== the Debian packages, built, checked, installed, used and removed"
scripts/test-packages.sh
