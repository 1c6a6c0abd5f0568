#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (`make fuzz`) for a bounded time, one after the other, and prints
# each one's figures. A target stops at its first crash, hang (an input over 10 s), leak or sanitizer report; the
# input is saved as <build>/fuzz/findings/<target>-crash-... and the run fails. Add such an input, once fixed, to
# the target's seed corpus: ctest replays it from then on.
#
#   scripts/run-fuzzers.sh <fuzz build directory> [seconds per target (default 60)] [target name filter]
set -uo pipefail

build_dir=${1:?usage: run-fuzzers.sh <fuzz build directory> [seconds] [filter]}
seconds=${2:-60}
filter=${3:-}
fuzz_dir="$build_dir/fuzz"
mkdir -p "$fuzz_dir/findings" "$fuzz_dir/logs"

failed=()
summary=()
for seeds_file in "$fuzz_dir"/*.seeds; do
  name=$(basename "$seeds_file" .seeds)
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  seeds=$(cat "$seeds_file")
  # New inputs go to a working corpus in the build; the committed seeds are read only.
  work="$fuzz_dir/corpus/$name"
  log="$fuzz_dir/logs/$name.log"
  mkdir -p "$work"
  echo "== $name: $seconds s"
  "$fuzz_dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/findings/$name-" "$work" "$seeds" >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE)' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$done_line")
  line="$name: ${runs:-?} runs, cov ${cov:-?}, ft ${ft:-?}, corpus ${corpus:-?}"
  if [ $status -ne 0 ]; then
    line="$line, FAILED (status $status, see $log)"
    failed+=("$name")
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5
  fi
  summary+=("$line")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
[ ${#summary[@]} -gt 0 ] || { echo "no fuzz targets in $fuzz_dir"; exit 1; }
[ ${#failed[@]} -eq 0 ] || { echo "findings in: ${failed[*]}"; exit 1; }
