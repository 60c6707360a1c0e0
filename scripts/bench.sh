#!/usr/bin/env bash
# Runs the benchmarks pinned to one CPU and prints, for every case, the median of ours and of the
# raw limit (or of the other side), the median of their per-pair ratios with its spread, the goal
# and whether it was met. Every case runs in a process of its own; see bench/ProfileBench.cpp.
# Leaves the figures in build/bench-results/results.json, the report in report.txt and, as the
# README takes it, report.md, and the size sweep's plot in sweep.png. Arguments go to the runner
# (such as --only '^read-' or --pairs 41).
#   TALVERIN_BENCH_CPU   the CPU to pin to (default: the last one)
#   TALVERIN_BENCH_DIR   where the workloads are made (default: build/bench-work)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target talverin_bench >/dev/null

# The raw process must be C alone: a C++ runtime would cost it as much as the work.
if ldd build/bin/raw_limit | grep -q 'libstdc++'; then
    echo "bench.sh: build/bin/raw_limit links libstdc++" >&2
    exit 1
fi

out=build/bench-results
mkdir -p "$out"
cpu=${TALVERIN_BENCH_CPU:-$(($(nproc) - 1))}
echo "benchmarks on CPU $cpu of $(nproc): $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# An X server for the beep case, on a display number no one uses; stopped however the run ends.
# -noreset: a desktop's server always has its window manager and panels connected, so it never
# resets when a change's bell connection leaves, as a bare Xvfb would after each one.
display=()
xvfb=
for n in $(seq 90 199); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [[ -S /tmp/.X11-unix/X$n ]] && break
        sleep 0.05
    done
    [[ -S /tmp/.X11-unix/X$n ]] && display=(--display ":$n")
    break
done
[[ ${#display[@]} -gt 0 ]] || echo "bench.sh: no Xvfb: the beep case is skipped" >&2

# setsid: no controlling terminal, so that the beep of a change without a display stays silent.
status=0
taskset -c "$cpu" setsid --wait build/bin/talverin_bench "${display[@]}" --out "$out/results.json" "$@" || status=$?
python3 bench/report.py "$out/results.json" "$out/sweep.png" | tee "$out/report.txt"
python3 bench/report.py "$out/results.json" --markdown >"$out/report.md"
echo
echo "markdown for the README: $out/report.md"
exit "$status"
