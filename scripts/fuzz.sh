#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, all at once, on a
# scratch copy of its seed corpus in fuzz/corpus/. Fails when a target crashes, hangs or breaks
# a property; the input that did it is kept in build-fuzz/artifacts/.
#   TALVERIN_FUZZ_SECONDS   seconds each target runs (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${TALVERIN_FUZZ_SECONDS:-60}
build=$root/build-fuzz
"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

targets=(ini_read ini_write lookup)
work=$(mktemp -d "${TMPDIR:-/tmp}/talverin-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp "$root/fuzz/corpus/$target/"* "$work/$target/"
    "$build/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    printf '%-10s %-6s %12s executions in %ss\n' "$target" "$status" "${runs:-?}" "$seconds"
    if [[ $status == FAILED ]]; then
        grep -E -A30 "property broken|ERROR|SUMMARY|timeout" "$work/$target.log" | head -60 || tail -40 "$work/$target.log"
    fi
done
exit $failed
