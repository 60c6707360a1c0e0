#!/usr/bin/env bash
# Runs the benchmarks on one CPU and prints every figure with its ratio to the raw limit of the
# same run, then checks the engine's goals. Leaves the results in build/bench-results/results.json
# and the size sweep's plot in build/bench-results/sweep.png. Arguments go to the benchmark binary
# (such as --benchmark_filter=read).
#   TALVERIN_BENCH_CPU   the CPU to pin to (default: the last one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target talverin_bench >/dev/null

out=build/bench-results
mkdir -p "$out"
cpu=${TALVERIN_BENCH_CPU:-$(($(nproc) - 1))}
echo "benchmarks on CPU $cpu of $(nproc): $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
# Repetitions of all cases are interleaved at random, so that a slow spell of the disk falls on
# ours and the raw limit alike. setsid: no controlling terminal, so the beep of a change stays silent.
taskset -c "$cpu" setsid --wait build/bin/talverin_bench \
    --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
    --benchmark_out="$out/results.json" --benchmark_out_format=json "$@" >"$out/console.txt"
python3 bench/report.py "$out/results.json" "$out/sweep.png"
