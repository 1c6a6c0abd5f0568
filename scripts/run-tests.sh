#!/usr/bin/env bash
# Runs every test under ctest. GUI tests run offscreen; the few that need an X display
# get one from Xvfb, and a session bus when none is there.
set -euo pipefail
build_dir=${1:-build}
cd "$build_dir"
# Most tests spend their time waiting on the processes, timers and sockets they set up (a whole run costs about
# two and a half minutes of CPU time), so even a 2-core machine runs eight at once.
jobs=$(($(nproc) > 8 ? $(nproc) : 8))
status=0
ctest --output-on-failure -j "$jobs" --timeout 600 || status=$?
if [ "$status" -ne 0 ]; then
    # The full output of a failed test can be long; repeat just its failures last, where a
    # reader of a truncated log still finds them.
    echo "=== failures (from Testing/Temporary/LastTest.log) ==="
    grep -a -E -A2 'FAIL!  :|: Failure$|\[  FAILED  \]|Subprocess aborted|Timeout|Exception:' \
        Testing/Temporary/LastTest.log | head -c 20000 || true
fi
exit "$status"
