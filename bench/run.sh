#!/usr/bin/env bash
# Data-plane benchmarks of TamskCore, all on 127.0.0.1. Prints figures and ratios measured in this run:
# throughput (1 and 4 streams) and connections per second through the mixed port (HTTP CONNECT and SOCKS5)
# against a direct connection, Debian's v2ray (socks inbound, freedom outbound) and microsocks; resident
# memory idle and with 1,000 open connections.
#
#   bench/run.sh [build-dir]        (default: build; needs the targets tamsk_bench_proxy and tamsk_bench_client)
# Environment: SECONDS_PER_RUN (default 3), REPEATS (default 3; each throughput figure is the median of that
# many runs, as a single loopback stream varies with where the scheduler puts its threads), CONNECTIONS
# (default 1000).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
client="$build/bin/tamsk_bench_client"
proxy="$build/bin/tamsk_bench_proxy"
seconds="${SECONDS_PER_RUN:-3}"
repeats="${REPEATS:-3}"
connections="${CONNECTIONS:-1000}"
for binary in "$client" "$proxy"; do
  [ -x "$binary" ] || { echo "missing $binary: build the targets tamsk_bench_proxy and tamsk_bench_client" >&2; exit 1; }
done
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start() { # name port command...
  local name="$1" port="$2"; shift 2
  "$@" >"$work/$name.log" 2>&1 &
  pids+=("$!")
  eval "${name}_pid=$!"
  "$client" waitport "$port" || { echo "$name did not start:" >&2; cat "$work/$name.log" >&2; exit 1; }
}

tamsk_port="$("$client" freeport)"
start tamsk "$tamsk_port" "$proxy" "$tamsk_port"

have_v2ray=0
if command -v v2ray >/dev/null; then
  v2ray_port="$("$client" freeport)"
  cat >"$work/v2ray.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $v2ray_port, "protocol": "socks", "settings": {"auth": "noauth", "udp": false}}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
  start v2ray "$v2ray_port" v2ray -config "$work/v2ray.json"
  have_v2ray=1
fi
have_microsocks=0
if command -v microsocks >/dev/null; then
  microsocks_port="$("$client" freeport)"
  start microsocks "$microsocks_port" microsocks -i 127.0.0.1 -p "$microsocks_port"
  have_microsocks=1
fi

throughput() {
  for _ in $(seq "$repeats"); do "$client" throughput "$1" "$2" "$3" "$seconds" | awk '{print $2}'; done |
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
cps() { "$client" cps "$1" "$2" 4 "$seconds" | awk '{print $2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "TamskCore data-plane benchmark ($(nproc) CPUs, ${seconds}s per measurement, throughput the median of $repeats, loopback)"
echo
for streams in 1 4; do
  direct="$(throughput direct 0 "$streams")"
  t_http="$(throughput http "$tamsk_port" "$streams")"
  t_socks="$(throughput socks5 "$tamsk_port" "$streams")"
  echo "Throughput, $streams stream(s), MB/s:"
  printf "  %-28s %10s\n" "direct (baseline)" "$direct"
  printf "  %-28s %10s   ratio to direct %s\n" "TamskCore HTTP CONNECT" "$t_http" "$(ratio "$t_http" "$direct")"
  printf "  %-28s %10s   ratio to direct %s\n" "TamskCore SOCKS5" "$t_socks" "$(ratio "$t_socks" "$direct")"
  if [ "$have_v2ray" = 1 ]; then
    v="$(throughput socks5 "$v2ray_port" "$streams")"
    printf "  %-28s %10s   ratio to direct %s   TamskCore SOCKS5 / v2ray %s\n" "v2ray SOCKS5" "$v" "$(ratio "$v" "$direct")" "$(ratio "$t_socks" "$v")"
  fi
  if [ "$have_microsocks" = 1 ]; then
    m="$(throughput socks5 "$microsocks_port" "$streams")"
    printf "  %-28s %10s   ratio to direct %s   TamskCore SOCKS5 / microsocks %s\n" "microsocks SOCKS5" "$m" "$(ratio "$m" "$direct")" "$(ratio "$t_socks" "$m")"
  fi
  echo
done

direct="$(cps direct 0)"
c_http="$(cps http "$tamsk_port")"
c_socks="$(cps socks5 "$tamsk_port")"
echo "Connections per second (4 workers: connect, handshake, 1 byte each way, close):"
printf "  %-28s %10s\n" "direct (baseline)" "$direct"
printf "  %-28s %10s   ratio to direct %s\n" "TamskCore HTTP CONNECT" "$c_http" "$(ratio "$c_http" "$direct")"
printf "  %-28s %10s   ratio to direct %s\n" "TamskCore SOCKS5" "$c_socks" "$(ratio "$c_socks" "$direct")"
if [ "$have_v2ray" = 1 ]; then
  v="$(cps socks5 "$v2ray_port")"
  printf "  %-28s %10s   TamskCore SOCKS5 / v2ray %s\n" "v2ray SOCKS5" "$v" "$(ratio "$c_socks" "$v")"
fi
if [ "$have_microsocks" = 1 ]; then
  m="$(cps socks5 "$microsocks_port")"
  printf "  %-28s %10s   TamskCore SOCKS5 / microsocks %s\n" "microsocks SOCKS5" "$m" "$(ratio "$c_socks" "$m")"
fi
echo

echo "Resident memory with $connections idle connections open (SOCKS5):"
memory() { # label port pid
  local line
  line="$("$client" hold socks5 "$2" "$connections" "$3")"
  printf "  %-28s %s\n" "$1" "$line"
}
memory "TamskCore" "$tamsk_port" "$tamsk_pid"
[ "$have_v2ray" = 1 ] && memory "v2ray" "$v2ray_port" "$v2ray_pid"
[ "$have_microsocks" = 1 ] && memory "microsocks" "$microsocks_port" "$microsocks_pid"
echo
echo "Targets: single-stream throughput >= 0.90 of direct and ahead of v2ray; < 16 KiB per idle connection."
