#!/usr/bin/env bash
# Windows run of the helper service, built with mingw-w64 and run under wine on 127.0.0.1:
#   1. the hub's tests in-process (Windows process backend, pipes, deny-write handle, BCrypt digest);
#   2. TamskHelperService.exe as a real service through wine's sc: console start refused with 1063,
#      create, start, the API on 127.0.0.1:47890, query, stop, delete.
# Usage: run-under-wine.sh <build directory>. Exits 77 (skipped) when mingw-w64 or wine is missing.
set -euo pipefail

build_dir=${1:?usage: run-under-wine.sh <build directory>}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
service_port=47890

for tool in x86_64-w64-mingw32-g++-posix wine wineserver cmake ninja curl; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

step() { echo "== $*"; }
fail() { echo "FAIL: $*"; exit 1; }

step "cross build into $build_dir"
# -O1: these checks need Windows behaviour, not speed, and the build is the longest part of the whole test run on a
# small machine; it compiles in about half the time -O3 takes (-O0 is slower still: the static links of unoptimised
# code).
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" > "$build_dir.configure.log" 2>&1 ||
  { cat "$build_dir.configure.log"; fail configure; }
cmake --build "$build_dir" -j4 --target TamskHelperService helper_fake_core helper_raw_client helper_hub_units \
  helper_hub_api

export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
cleanup() {
  wine sc delete TamskHelperService > /dev/null 2>&1 || true
  wineserver -k > /dev/null 2>&1 || true
}
trap cleanup EXIT
step "wine prefix"
wineserver -k > /dev/null 2>&1 || true
# A fresh prefix each run: wine's service manager keeps what earlier runs left in its registry.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Kept up between the wine commands below: otherwise wine ends its services, ours included, as soon as
# the last ordinary wine process (sc) has ended.
wineserver -p
wineboot --init > /dev/null 2>&1 || true

# Wine paths of the build: drive Z: is the Linux root.
winpath() { printf 'Z:%s' "$(echo "$1" | tr / '\\')"; }

step "hub tests (in-process)"
wine "$build_dir/tests/helper_hub_units.exe" || fail "hub unit tests"
# Wine's extended TCP table names no owning process, so the caller check can only refuse there.
# Under load wine's process creation now and then fails with its internal error 1359 (ERROR_INTERNAL_ERROR); a run
# that failed on that alone is repeated once, any other failure stands.
api_log="$build_dir/hub-api-output.txt"
run_hub_api() { HELPER_TEST_CALLER_LOOKUP=unavailable wine "$build_dir/tests/helper_hub_api.exe" > "$api_log" 2>&1; }
if ! run_hub_api; then
  cat "$api_log"
  grep -q "os error 1359" "$api_log" || fail "hub API tests"
  echo "== hub API tests again: wine could not create a process (error 1359)"
  run_hub_api || { cat "$api_log"; fail "hub API tests"; }
fi
cat "$api_log"

step "service program"
service_dir="$build_dir/service"
rm -rf "$service_dir"
mkdir -p "$service_dir"
cp "$build_dir/bin/TamskHelperService.exe" "$service_dir/"
cp "$build_dir/tests/helper_fake_core.exe" "$service_dir/TamskCore.exe"
digest=$(sed -n 's/^#define TAMSK_CORE_SHA256 "\(.*\)"$/\1/p' "$build_dir/generated/core_digest.h")
[ ${#digest} -eq 64 ] || fail "no digest in $build_dir/generated/core_digest.h"

# Wine's own background processes inherit the output of the wine command that starts them, so outputs
# are collected in files rather than through pipes that would then never close.
output="$build_dir/wine-output.txt"
set +e
wine "$service_dir/TamskHelperService.exe" > /dev/null 2> "$output"
console_status=$?
set -e
console_error=$(tr -d '\r' < "$output")
echo "console start: status $console_status, \"$console_error\""
[ "$console_status" -eq 1 ] || fail "a console start should end with 1"
[[ "$console_error" == Error:* && "$console_error" == *1063* ]] || fail "a console start should name error 1063"

api() { curl --silent --show-error --max-time 10 --noproxy '*' "$@"; }
# A service left by an earlier run is removed first; its removal may take a moment to finish.
wine sc delete TamskHelperService > /dev/null 2>&1 || true
created=no
for _ in $(seq 1 10); do
  if wine sc create TamskHelperService binPath= "$(winpath "$service_dir/TamskHelperService.exe")" start= demand; then
    created=yes
    break
  fi
  sleep 0.5
done
[ "$created" = yes ] || fail "sc create"
# The Windows service binds its port exclusively, so even a connection of an earlier test that waits out
# its close on that port (TIME_WAIT, up to a minute) would keep it from serving.
port_in_use() {
  awk -v port="$(printf ':%04X' "$service_port")" \
    'FNR > 1 && substr($2, length($2) - 4) == port { found = 1 } END { exit !found }' /proc/net/tcp /proc/net/tcp6
}
for _ in $(seq 1 90); do
  port_in_use || break
  sleep 1
done
port_in_use && fail "127.0.0.1:$service_port is still in use"
# Wine's service manager gives a starting service ServicesPipeTimeout (milliseconds; wine reads a string where Windows
# has a number) to reach it, read when the manager starts. On a machine busy with the other tests, booting wine again
# and starting the service can take longer than its default: the start then fails with 1053.
# Under load the registry tool, like sc create above, can fail while wine is still settling: it is tried again.
timeout_set=no
for _ in $(seq 1 10); do
  if wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_SZ /d 120000 /f \
    > "$output" 2>&1; then
    timeout_set=yes
    break
  fi
  sleep 0.5
done
[ "$timeout_set" = yes ] || { tr -d '\r' < "$output"; fail "setting ServicesPipeTimeout"; }
# Wine's service manager finds a service created in the running session only after a restart.
wineserver -k
wineserver -w
wineserver -p
# The sc channel's errors name the code of a failed start.
WINEDEBUG=-all,err+sc wine sc start TamskHelperService > "$output" 2>&1 || { tr -d '\r' < "$output"; fail "sc start"; }
# Under wine on a machine busy with the other tests, the service can take well over half a minute to serve.
for _ in $(seq 1 600); do
  api "http://127.0.0.1:$service_port/ping" > /dev/null 2>&1 && break
  sleep 0.2
done

ping=$(api "http://127.0.0.1:$service_port/ping") || fail "no answer on 127.0.0.1:$service_port"
[ "$ping" = "$digest" ] || fail "ping answered '$ping', expected $digest"
echo "ping: $ping"
[ "$(api -o /dev/null -w '%{http_code}' "http://127.0.0.1:$service_port/pingx")" = 404 ] || fail "/pingx should be 404"
[ "$(api -o /dev/null -w '%{http_code}' -H 'Origin: http://evil.example' "http://127.0.0.1:$service_port/ping")" = 403 ] \
  || fail "a request with an Origin should be refused"
# curl is not the application beside the service (and wine names no caller): refused.
stop_status=$(api -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$service_port/stop")
[ "$stop_status" = 403 ] || fail "stop from a foreign caller answered $stop_status"

wine sc query TamskHelperService > "$output" 2>&1 || true
query=$(tr -d '\r' < "$output")
echo "$query"
[[ "$query" == *RUNNING* ]] || fail "sc query does not report RUNNING"
wine sc interrogate TamskHelperService > /dev/null 2>&1 || true
api "http://127.0.0.1:$service_port/ping" > /dev/null || fail "an interrogate ended the service"

# STOP ends the process at once without reporting a stopped status (wine's sc keeps showing RUNNING), so sc names
# the control failed (109, the pipe broke); what it says is shown if the service does not end.
WINEDEBUG=-all,err+sc wine sc stop TamskHelperService > "$output" 2>&1 || true
for _ in $(seq 1 300); do
  api "http://127.0.0.1:$service_port/ping" > /dev/null 2>&1 || break
  sleep 0.2
done
if api "http://127.0.0.1:$service_port/ping" > /dev/null 2>&1; then
  tr -d '\r' < "$output"
  fail "the service still answers after sc stop"
fi
wine sc delete TamskHelperService || fail "sc delete"
step "all Windows checks passed"
