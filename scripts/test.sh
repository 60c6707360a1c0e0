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

# Every temporary file of the run, the tests', Wine's, MinGW's and lintian's, goes to a directory
# of its own, removed at the end however the run ends.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/talverin-run.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
export TMPDIR=$run_tmp

# The benchmarks are built in both, and bench_smoke runs them once among the tests.
echo "== tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs" "$@"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs" "$@"

# Wine keeps Windows file names in the encoding of the locale: in one that is not UTF-8 (as on a
# fresh machine, where none is set) it cannot make a file whose name is not ASCII.
utf8=()
[[ $(locale charmap 2>/dev/null) == UTF-8 ]] || utf8=(env LC_ALL=C.UTF-8)
"${utf8[@]}" scripts/test-windows.sh "$@"

echo "== the Windows download, built from the Windows legs' builds, checked and used under Wine"
scripts/package-windows.sh
scripts/test-package-windows.sh

echo "== fuzzing"
scripts/fuzz.sh

echo "== the Debian packages, built, checked, installed, used and removed"
scripts/test-packages.sh
