#!/usr/bin/env bash
# DNS benchmarks, after a build (cmake --build build --target tamsk_bench_dns):
#   bash bench/dns/run.sh [build-dir] [seconds]
# 1. Cached answers: dnsperf against the core's DNS listener and against dnsmasq's cache, both in front of the
#    same dnsmasq that holds the records, both warmed first, in alternating rounds; the core's queries per second
#    as a ratio of dnsmasq's, and the core's memory after a pass over more names than its cache keeps.
# 2. Fake IPs: connection set-up through the mixed port by fake address against by name.
# Everything runs on 127.0.0.1.
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
bench=$build/bin/tamsk_bench_dns
source "$(dirname "$0")/tools.sh"
require_tools dnsmasq dnsperf python3

dnsmasq_args=(--keep-in-foreground --conf-file=/dev/null --no-hosts --pid-file= --listen-address=127.0.0.1
  --bind-interfaces --log-facility=/dev/null)
[ "$(id -u)" -eq 0 ] && dnsmasq_args+=(--user=root)

records=$(free_port)
dnsmasq "${dnsmasq_args[@]}" --no-resolv --port="$records" --local-ttl=3600 --address=/bench.test/127.0.0.1 &
pids+=($!)
cache=$(free_port)
dnsmasq "${dnsmasq_args[@]}" --no-resolv --port="$cache" --server="127.0.0.1#$records" --cache-size=10000 &
pids+=($!)
coproc core { exec "$bench" serve "udp://127.0.0.1:$records"; }
pids+=($core_PID)
read -r _ core_port <&"${core[0]}"
sleep 0.5

for i in $(seq 1 2000); do echo "q$i.bench.test A"; done >"$work/cached.txt"
for i in $(seq 1 20000); do echo "wide$i.bench.test A"; done >"$work/wide.txt"

qps() { # port file seconds
  dnsperf -s 127.0.0.1 -p "$1" -d "$2" -l "$3" -c 8 -q 200 -t 1 2>/dev/null |
    awk '/Queries per second/ {print int($4)}'
}
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

# Warm both caches with every name, then measure in alternating rounds.
for port in "$cache" "$core_port"; do
  dnsperf -s 127.0.0.1 -p "$port" -d "$work/cached.txt" -n 2 -c 8 -q 100 >/dev/null 2>&1
done
round=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
core_total=0 dnsmasq_total=0
for _ in 1 2; do
  dnsmasq_total=$(( dnsmasq_total + $(qps "$cache" "$work/cached.txt" "$round") ))
  core_total=$(( core_total + $(qps "$core_port" "$work/cached.txt" "$round") ))
done
rss_warm=$(rss_kib "$core_PID")
dnsperf -s 127.0.0.1 -p "$core_port" -d "$work/wide.txt" -n 1 -c 8 -q 500 >/dev/null 2>&1
rss_wide=$(rss_kib "$core_PID")
dnsperf -s 127.0.0.1 -p "$core_port" -d "$work/wide.txt" -n 1 -c 8 -q 500 >/dev/null 2>&1
rss_wide2=$(rss_kib "$core_PID")

echo "cached answers (dnsperf, 2000 names, 8 clients):"
echo "  dnsmasq cache   $(( dnsmasq_total / 2 )) qps"
echo "  core listener   $(( core_total / 2 )) qps"
python3 -c "print('  core / dnsmasq  %.2f' % ($core_total / max($dnsmasq_total, 1)))"
echo "  core memory     ${rss_warm} KiB warm, ${rss_wide} KiB after 20000 more names, ${rss_wide2} KiB after them again"
echo "fake IPs (connection set-up through the mixed port):"
echo "  $("$bench" fakeip "udp://127.0.0.1:$records" "$seconds")"
