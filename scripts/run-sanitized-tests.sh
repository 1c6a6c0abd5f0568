#!/usr/bin/env bash
# `make sanitize`: the tree built twice more, each build's tests run under it. The address run (build-asan/) builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the core's, the helper's and the
# application's tests (the application's coroutine lifetimes are where a use-after-free would hide). The thread run
# (build-tsan/) builds the Qt-free programs with ThreadSanitizer and runs the core's and the helper's tests only: the
# application's other threads are Qt's own (the database thread, QtConcurrent, the network), and Qt's libraries are
# not built with ThreadSanitizer, which cannot see their synchronisation and would report it as races.
# Every process the tests start (cores, helpers, the application, other users' clients) writes its ASan, LSan and
# TSan reports into one folder and ends at a UBSan finding; a run passes only when its tests pass and that folder
# stays empty. Leaks inside third-party libraries are named in scripts/lsan-suppressions.txt, each with its reason.
# The Windows run under wine has no sanitizer build and is left out.
# Usage: run-sanitized-tests.sh [address|thread ...] (both by default); JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
status=0
for kind in "${kinds[@]}"; do
  case $kind in
    address) build=build-asan app=ON labels='tamskcore|helperservice|orvane' ;;
    thread) build=build-tsan app=OFF labels='tamskcore|helperservice' ;;
    *) echo "run-sanitized-tests: address or thread, not $kind" >&2; exit 2 ;;
  esac
  echo "=== $kind: build into $build"
  cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE="$kind" -DORVANE_BUILD_APP="$app" > /dev/null
  cmake --build "$build" -j "$jobs" --target suite
  reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Tests run programs as other users too: the folder takes everyone's reports.
  chmod 1777 "$reports"
  export ASAN_OPTIONS="log_path=$PWD/$reports/asan:detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="log_path=$PWD/$reports/ubsan:halt_on_error=1:print_stacktrace=1"
  export TSAN_OPTIONS="log_path=$PWD/$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
  echo "=== $kind: tests"
  run_status=0
  # The kernel's full address randomisation leaves no room for the sanitizers' shadow memory: run without it.
  setarch "$(uname -m)" -R ctest --test-dir "$build" --output-on-failure -j 8 --timeout 900 \
    -L "$labels" -E helper_windows_under_wine || run_status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    echo "=== $kind: sanitizer reports"
    for report in "$reports"/*; do
      echo "--- $report"
      head -c 6000 "$report"
    done
    run_status=1
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS
  echo "=== $kind: $([ "$run_status" -eq 0 ] && echo clean || echo FAILED)"
  [ "$run_status" -eq 0 ] || status=1
done
exit "$status"
