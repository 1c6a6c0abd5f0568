#!/usr/bin/env bash
# Runs the whole built suite N times the way a small CI machine does (two cores, eight tests at once) and reports
# every test that failed at least once, with how often. Not part of CI: a tool for finding flaky tests.
#
#   scripts/stress-tests.sh [--busy] [runs (default 5)] [build directory (default build)] [ctest options...]
#
# --busy: the two cores are shared with something else, as on a CI machine that runs other jobs: four busy loops,
# two on each of CPUs 0 and 1, run beside the suite for as long as it runs. It takes those two CPUs of the whole
# machine.
#
# Each run's ctest log is kept in <build>/stress/run-<n>.log; an earlier invocation's logs go when a new one starts,
# unless a test failed in them (then they move to <build>/stress-<time>).
set -euo pipefail

busy=false
if [[ ${1:-} == --busy ]]; then
    busy=true
    shift
fi
runs=${1:-5}
build_dir=$(cd "${2:-build}" && pwd)
shift $(($# < 2 ? $# : 2))
logs="$build_dir/stress"
# The logs of an earlier invocation that saw failures are kept beside, under the time it ended.
if grep -qs . "$logs"/failed-*.txt; then
    mv "$logs" "$logs-$(date -r "$logs" +%Y%m%d-%H%M%S)"
fi
rm -rf "$logs"
mkdir -p "$logs"

busy_loops=()
stop_busy_loops() {
    if ((${#busy_loops[@]})); then
        kill "${busy_loops[@]}" 2>/dev/null || true
        wait "${busy_loops[@]}" 2>/dev/null || true
    fi
}
trap stop_busy_loops EXIT
if $busy; then
    for cpu in 0 0 1 1; do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        busy_loops+=($!)
    done
    echo "four busy loops on CPUs 0, 0, 1, 1: ${busy_loops[*]}"
fi

for run in $(seq 1 "$runs"); do
    start=$SECONDS
    status=0
    taskset -c 0,1 ctest --test-dir "$build_dir" -j 8 --timeout 600 --output-on-failure "$@" >"$logs/run-$run.log" 2>&1 ||
        status=$?
    summary=$(grep -a -E '^[0-9]+% tests passed' "$logs/run-$run.log" || echo "ctest ended with status $status")
    echo "run $run/$runs: $summary ($((SECONDS - start)) s)"
    # ctest's list of failures: "  12 - name (Failed)", also timeouts and crashes.
    sed -n '/The following tests FAILED:/,$p' "$logs/run-$run.log" | grep -a -E '^\s+[0-9]+ - ' |
        sed -E 's/^\s+[0-9]+ - ([^ ]+) .*/\1/' >"$logs/failed-$run.txt" || true
done

echo
if ! cat "$logs"/failed-*.txt | grep -q .; then
    echo "no test failed in $runs runs"
    exit 0
fi
echo "tests that failed at least once (failures of $runs runs):"
cat "$logs"/failed-*.txt | sort | uniq -c | sort -rn
exit 1
