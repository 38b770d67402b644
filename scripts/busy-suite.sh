#!/usr/bin/env bash
# Runs the whole built suite RUNS times (default 5) pinned to two cores (CORES, default 0,1)
# with a busy loop on each of those cores beside it: the small, loaded machine CI may give us.
# Prints each run's result and "N passed, N failed" runs at the end; a failing run's log stays
# in $build/busy-suite-<cores>-<n>.log, so runs on other cores can share the build.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
runs=${RUNS:-5}
cores=${CORES:-0,1}
busy=()
stopBusy() { [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null; }
trap stopBusy EXIT
for core in ${cores//,/ }; do
    taskset -c "$core" bash -c 'while :; do :; done' &
    busy+=($!)
done
export QT_QPA_PLATFORM=offscreen
passed=0
failed=0
for run in $(seq 1 "$runs"); do
    log=$build/busy-suite-${cores//,/-}-$run.log
    start=$(date +%s)
    if (cd "$build" && taskset -c "$cores" ctest --output-on-failure --parallel 2 --timeout 600) >"$log" 2>&1; then
        passed=$((passed + 1))
        echo "run $run: passed ($(($(date +%s) - start)) s)"
        rm -f "$log"
    else
        failed=$((failed + 1))
        echo "run $run: FAILED ($(($(date +%s) - start)) s), log $log:"
        sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -n 5 "$log"
    fi
done
echo "runs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
