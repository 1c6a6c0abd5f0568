#!/usr/bin/env bash
# `make sanitize`: the Qt-free programs (TamskCore, TamskHelperService) and their tests built twice more, with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and with ThreadSanitizer (build-tsan/), and their
# tests run under each. Every process the tests start (cores, helpers, other users' clients) writes its ASan and TSan
# reports into one folder and ends at a UBSan finding; a run passes only when its tests pass and that folder stays
# empty. The Windows run under wine has no
# sanitizer build and is left out.
# Usage: run-sanitized-tests.sh [address|thread ...] (both by default); JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
status=0
for kind in "${kinds[@]}"; do
  case $kind in
    address) build=build-asan ;;
    thread) build=build-tsan ;;
    *) echo "run-sanitized-tests: address or thread, not $kind" >&2; exit 2 ;;
  esac
  echo "=== $kind: build into $build"
  cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE="$kind" -DORVANE_BUILD_APP=OFF > /dev/null
  cmake --build "$build" -j "$jobs" --target suite
  reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Tests run programs as other users too: the folder takes everyone's reports.
  chmod 1777 "$reports"
  export ASAN_OPTIONS="log_path=$PWD/$reports/asan:detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="log_path=$PWD/$reports/ubsan:halt_on_error=1:print_stacktrace=1"
  export TSAN_OPTIONS="log_path=$PWD/$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
  echo "=== $kind: tests"
  run_status=0
  # The kernel's full address randomisation leaves no room for the sanitizers' shadow memory: run without it.
  setarch "$(uname -m)" -R ctest --test-dir "$build" --output-on-failure -j 8 --timeout 900 \
    -L 'tamskcore|helperservice' -E helper_windows_under_wine || run_status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    echo "=== $kind: sanitizer reports"
    for report in "$reports"/*; do
      echo "--- $report"
      head -c 6000 "$report"
    done
    run_status=1
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
  echo "=== $kind: $([ "$run_status" -eq 0 ] && echo clean || echo FAILED)"
  [ "$run_status" -eq 0 ] || status=1
done
exit "$status"
